// The support page: a whole page against a committed golden file (the banner aside), the
// sections that depend on the data, and the banner picture itself.

#include "ReportFixtures.h"
#include "report/SupportBanner.h"
#include "report/SupportHtmlPage.h"

#include <cstring>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

using namespace reporttest;
using SupportHtmlPage::Data;
using SupportHtmlPage::ProbeAnswer;

namespace {

// Renders the support page and checks it as a whole, by its sections and as a file on disk, then
// takes the banner picture apart. PageFixture fills one Data with adapters, records, history
// files, probe answers and statistics that refer to the same addresses. Page() renders it and cuts
// the banner out, so that tests compare short text; a test may change the fixture's Data and
// render again to see sections vanish. The banner test decodes the picture and reads its fields at
// fixed offsets with Be32().
const std::time_t kNow = 1797344556; // 2026-Dec-15 14:22:36
const CMACAddress kGateway(0x00, 0x11, 0x22, 0x33, 0x44, 0x55);

HomePlugAvMMEs::ThunderDiagnosticNetworkProbe::NetworkInfo
Network(unsigned char snid, unsigned char hybrid, unsigned char coordinating, uint16_t offset) {
    HomePlugAvMMEs::ThunderDiagnosticNetworkProbe::NetData data;
    // Fields that are not set below must have a fixed value too, or the golden page could vary
    // from run to run.
    std::memset(static_cast<void*>(&data), 0, sizeof data);
    for (unsigned i = 0; i < 7; ++i)
        data.nid[i] = static_cast<unsigned char>(0xA0 + i);
    data.snid = snid;
    data.hybridMode = hybrid;
    data.numBeaconSlots = 2;
    data.coordinatingStatus = coordinating;
    data.beaconOffset = offset;
    // The same address as Mac(0x10, 2): the probed networks name the Desk adapter as coordinator,
    // just as the local Thunder adapter does.
    const unsigned char cco[6] = {0x00, 0xB0, 0x52, 0x10, 0x00, 0x02};
    std::memcpy(data.ccoAddress, cco, 6);
    data.estimatedAvgPhyRate = 143;
    data.numGoodAssocAuth = 5;
    data.numBadCouldNotAssoc = 1;
    data.numBadAssocFailure = 2;
    data.numBadCouldNotAuth = 3;
    data.numLeave = 4;
    return HomePlugAvMMEs::ThunderDiagnosticNetworkProbe::NetworkInfo(data);
}

// A Thunder network of three adapters (the first remote its coordinator) and a G.hn
// adapter alone that coordinates itself, with device-API and FAQ records, history files,
// probe answers of two networks and link statistics.
struct PageFixture {
    PageFixture() {
        const CMACAddress thunder = Mac(0x10, 1), desk = Mac(0x10, 2), loft = Mac(0x10, 3),
                          ghn = Mac(0x30, 1);
        const CKwelDevice::EthState up(CKwelDevice::EthState::eLinkUp, CKwelDevice::EthState::eSpeed1000,
                                       CKwelDevice::EthState::eDuplexFull);
        const CKwelDevice::EthState half(CKwelDevice::EthState::eLinkUp, CKwelDevice::EthState::eSpeed100,
                                         CKwelDevice::EthState::eDuplexHalf);
        CKwelRemoteDevice::RateMap deskPeers;
        deskPeers.emplace(loft, CKwelDataRates(70.5, 60.25, 0, 0, "Primary", "Primary"));
        CKwelLocalDevice local = Local(
            thunder, CKwelDevice::eTypeThunder, "THUNDER-FW-3.1", "vorlix Strandline 200 [MT2001]", "Hall",
            {Remote(desk, CKwelDevice::eTypeThunder, "vorlix Strandline 200 [MT2001]", "Desk", 91.1, 85.72,
                    deskPeers, {kGateway}, half),
             Remote(loft, CKwelDevice::eTypePanther, "vorlix Strandline 1200 [MT3001]", "Loft <b>", 150,
                    140.5)},
            desk, up);
        KwelDeviceTestAccess::SetSerialNumber(local, "SN-HALL");
        KwelDeviceTestAccess::SetBridged(local, {Mac(0x99, 9), kGateway});
        data.localDevices.push_back(local);
        data.localDevices.push_back(Local(ghn, CKwelDevice::eTypeSpirit, "GHN-FW-7.2",
                                          "vorlix Wavegate 2400 [MT4100]", "Cellar & \"cave\"", {}, ghn,
                                          CKwelDevice::EthState(CKwelDevice::EthState::eLinkDown)));

        data.now = kNow;
        data.platform = "Linux 6.1.0-18-amd64 x86_64 Debian GNU/Linux 12 (bookworm)";
        data.location = "Unknown";
        data.language = "LANG=en_GB.UTF-8";
        CIPDeviceMonitor::DeviceApiInfo record;
        record.serialNumber = "DA-1234";
        record.firmwareVersion = "5.8.1";
        data.deviceApiRecords[desk] = record;
        CFaqDevice faq;
        faq.m_StatusObject["status.serial-number"] = "FAQ-77<";
        faq.m_StatusObject["status.firmware.version"] = "2.0";
        data.faqDevices[loft] = faq;
        data.gateways = {kGateway};

        // By the reader's rules these files give two rows: Hall as new at 2026-Dec-14 10:00:00,
        // once the first header of the second file closes its block, and Desk as new at
        // 2026-Dec-15 10:00:00. The header at 11:00:00 is there to close the block with Desk.
        dir.Write("history.old", "snapshot 2026-Dec-14 10:00:00\n00:B0:52:10:00:01 2001 Hall\n");
        dir.Write("history", "snapshot 2026-Dec-15 10:00:00\n00:B0:52:10:00:01 2001 Hall\n"
                             "00:B0:52:10:00:02 2001 Desk\nsnapshot 2026-Dec-15 11:00:00\n");
        data.historyPrevious = dir.File("history.old");
        data.historyCurrent = dir.File("history");

        ProbeAnswer first;
        first.assocState = 2;
        first.snid = 0x0B;
        first.networks = {Network(0x0B, 0, 2, 1000), Network(0x0C, 3, 4, 3)};
        data.probeAnswers[thunder] = first;
        ProbeAnswer second;
        second.assocState = 1;
        second.snid = 0x03;
        second.networks = {Network(0x03, 9, 9, 0)};
        data.probeAnswers[desk] = second;
        ProbeAnswer third;
        third.assocState = 7;
        third.snid = 0x0B;
        data.probeAnswers[loft] = third;

        data.linkStatisticsRequested = true;
        StatisticsSnapshot::LinkStatistics stats;
        stats.tx.t[3] = 90;
        stats.tx.t[4] = 10;
        stats.rx.r[2] = 1;
        stats.rx.r[3] = 3;
        // Added in 64 bits, the two largest values wrap to 2^64 - 2, and either share would come
        // out near 100%.
        stats.rx.r[4] = 18446744073709551615ull;
        stats.rx.r[5] = 18446744073709551615ull; // the sum overflows 64 bits: still 50%
        data.linkStatistics[thunder] = stats;
        data.linkStatistics[desk] = StatisticsSnapshot::LinkStatistics();
    }

    vxtest::TempDir dir;
    Data data;
};

std::string Page(const Data& data) {
    std::ostringstream out;
    SupportHtmlPage::WriteHTMLInfo(out, data);
    std::string page = out.str();
    const std::string& banner = SupportBanner::vorlixHeaderImage();
    // Cutting the picture out keeps the golden file short and independent of the picture's bytes.
    // If the page lacks the banner, nothing is replaced and the word BANNER is missing from the
    // comparison.
    const size_t at = page.find(banner);
    if (at != std::string::npos)
        page.replace(at, banner.size(), "BANNER");
    return page;
}

// Reads four bytes, highest first; at + 3 must lie inside the string. The step through unsigned
// char matters where char is signed: the height 165 is the byte 0xA5, which would otherwise widen
// to 0xFFFFFFA5.
uint32_t Be32(const std::string& bytes, size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
           static_cast<unsigned char>(bytes[at + 3]);
}

} // namespace

TEST(SupportHtmlPage, WholePageMatchesGoldenFileAndParsesAsHtml) {
    PageFixture fixture;
    const std::string page = Page(fixture.data);
    // A failed ASSERT inside ExpectGolden leaves only that helper, so the HTML check below still
    // runs.
    ExpectGolden("support.html", page);

    fixture.dir.Write("page.html", page);
    std::string output;
    EXPECT_EQ(Check("xmllint --html --noout " + fixture.dir.File("page.html"), &output), 0) << output;
    // The HTML parser can print complaints and still end with status 0, so the output, stderr
    // included, must be empty as well.
    EXPECT_EQ(output, "");
}

TEST(SupportHtmlPage, SectionsFollowTheData) {
    PageFixture fixture;
    Data& data = fixture.data;
    // Empty maps alone do not say why there is no data. With linkStatisticsRequested set, the
    // table keeps its header row; once the flag is cleared further down, the whole section goes.
    data.probeAnswers.clear();
    data.linkStatistics.clear();
    const std::string requested = Page(data);
    EXPECT_EQ(requested.find("Network Information"), std::string::npos);
    EXPECT_NE(requested.find("<th>Avg. Pre-FEC Bit Error Rate</th></tr></table>\n"), std::string::npos)
        << "all requests failed: the header row alone";

    data.linkStatisticsRequested = false;
    // The G.hn adapter names itself as coordinator, hence "(master)" in its own row. It has no
    // remote adapters, so there are no rates to put into an RX/TX matrix.
    data.localDevices.pop_front(); // the G.hn adapter alone: a device table without matrix
    data.historyPrevious = fixture.dir.File("missing");
    data.historyCurrent.clear();
    const std::string page = Page(data);
    EXPECT_EQ(page.find("Link Statistics"), std::string::npos);
    EXPECT_EQ(page.find("RX/TX"), std::string::npos);
    EXPECT_NE(page.find("<tr><td>00:B0:52:30:00:01 (master)</td>"), std::string::npos);
    EXPECT_NE(page.find("<th>Device Name</th></tr>\n</table>\n<br><br></div>"), std::string::npos)
        << "missing history files give no rows";
}

TEST(SupportHtmlPage, FileIsPrivateAndNeverWrittenThroughALink) {
    PageFixture fixture;
    const std::string path = fixture.dir.File("support.html");
    fixture.dir.Write("support.html", "old and longer than nothing");
    // The mode given when a file is created has no effect on one that exists, so starting from
    // 0644 shows that the writer sees to 0600 in this case too.
    chmod(path.c_str(), 0644);
    SupportHtmlPage::WriteHTMLInfoFile(path, fixture.data);
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::ostringstream expected;
    SupportHtmlPage::WriteHTMLInfo(expected, fixture.data);
    EXPECT_EQ(fixture.dir.Read("support.html"), expected.str());

    fixture.dir.Write("target", "keep");
    const std::string link = fixture.dir.File("link.html");
    ASSERT_EQ(symlink(fixture.dir.File("target").c_str(), link.c_str()), 0);
    EXPECT_THROW(SupportHtmlPage::WriteHTMLInfoFile(link, fixture.data), std::runtime_error);
    EXPECT_EQ(fixture.dir.Read("target"), "keep");
    // Opening a FIFO for writing waits for a reader by default, so a writer that opened it plainly
    // would hang here instead of throwing.
    ASSERT_EQ(mkfifo(fixture.dir.File("fifo").c_str(), 0600), 0);
    EXPECT_THROW(SupportHtmlPage::WriteHTMLInfoFile(fixture.dir.File("fifo"), fixture.data),
                 std::runtime_error);
    EXPECT_THROW(SupportHtmlPage::WriteHTMLInfoFile(fixture.dir.File("no/such/dir.html"), fixture.data),
                 std::runtime_error);
}

TEST(SupportBanner, IsAnRgbaPngOfTheBannerSize) {
    const std::string& uri = SupportBanner::vorlixHeaderImage();
    const std::string prefix = "data:image/png;base64,";
    ASSERT_EQ(uri.compare(0, prefix.size(), prefix), 0);
    const std::string text = uri.substr(prefix.size());
    // EVP_DecodeBlock yields three bytes for every four characters and turns padding into zero
    // bytes, so up to two extra bytes may end the buffer. The checks below count from the front
    // and are not affected.
    std::string png(text.size() / 4 * 3, '\0');
    ASSERT_GT(EVP_DecodeBlock(reinterpret_cast<unsigned char*>(&png[0]),
                              reinterpret_cast<const unsigned char*>(text.data()),
                              static_cast<int>(text.size())),
              0);
    ASSERT_EQ(png.compare(0, 8, "\x89PNG\r\n\x1A\n"), 0);
    ASSERT_EQ(png.compare(12, 4, "IHDR"), 0);
    // The 8-byte signature is followed by a 4-byte length, the chunk type at 12 and 13 bytes of
    // data from 16. The CRC at 29 covers type and data, 4 + 13 = 17 bytes. The next chunk has its
    // length at 33, its type at 37 and its data at 41.
    EXPECT_EQ(Be32(png, 16), 1025u);
    EXPECT_EQ(Be32(png, 20), 165u);
    EXPECT_EQ(png[24], 8); // bits per channel
    EXPECT_EQ(png[25], 6); // RGBA
    EXPECT_EQ(Be32(png, 29), static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(&png[12]), 17)));
    ASSERT_EQ(png.compare(37, 4, "IDAT"), 0);
    const uint32_t length = Be32(png, 33);
    // Each of the 165 lines has one filter byte and 4 * 1025 colour bytes, 4101 * 165 = 676665 in
    // all. The spare byte lets an image that is one byte too long unpack and then fail the size
    // check. uncompress needs the complete stream, so all pixel data must be in this one IDAT
    // chunk.
    std::vector<unsigned char> pixels(165 * (1 + 4 * 1025) + 1);
    uLongf size = pixels.size();
    ASSERT_EQ(uncompress(pixels.data(), &size, reinterpret_cast<const Bytef*>(&png[41]), length), Z_OK);
    EXPECT_EQ(size, 165u * (1 + 4 * 1025));
}
