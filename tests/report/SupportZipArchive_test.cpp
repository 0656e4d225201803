// The support archive, checked with unzip, zipinfo, xmllint and plc-utils: member order,
// names that stay in the archive's root, no secret inside, and files that change while
// they are copied.

#include "PibFixtures.h"
#include "ReportFixtures.h"
#include "report/CZipWriter.h"
#include "report/ReportText.h"
#include "report/SupportFiles.h"
#include "report/SupportZipArchive.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <openssl/evp.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace reporttest;
using namespace SupportZipArchive;

namespace {

// Handed over as Data::now and expected again as the time stamp of the members, 20261215.1422 when
// read in UTC.
const std::time_t kNow = 1797344556; // 2026-12-15 14:22:36 UTC
// The addresses reappear as the stems of member names: Mac(0x40, 1) becomes 00B052400001. kOdd,
// 00B052200002, is the adapter whose read is no parameter block.
const CMACAddress kIpDevice = Mac(0x40, 1), kThunder = Mac(0x10, 1), kPanther = Mac(0x20, 1),
                  kOdd = Mac(0x20, 2), kGhn = Mac(0x30, 1);

util::CSecureBytes Secure(const sim::Bytes& bytes) {
    return util::CSecureBytes(bytes.begin(), bytes.end());
}

sim::Bytes ToBytes(const std::string& text) {
    return sim::Bytes(text.begin(), text.end());
}

// The device access key the fixtures' adapters carry, set by plc-utils.
const sim::Bytes kDak = tasktest::Key(0x31);

// Lets modpib put the device access key into a block and confirms that it landed in bytes 18 to
// 33, the range the masking test inspects later. The checks are EXPECTs because an ASSERT cannot
// be used in a function that returns a value.
sim::Bytes WithDak(const sim::Bytes& block) {
    sim::Bytes changed;
    std::string output;
    EXPECT_EQ(tasktest::Tool("modpib -D " + sim::ToHex(kDak), block, &output, &changed), 0) << output;
    EXPECT_TRUE(std::equal(kDak.begin(), kDak.end(), changed.begin() + 18));
    return changed;
}

// A Panther chain whose parameter block carries the fixtures' device access key.
sim::Bytes PantherChainWithDak(const sim::Bytes& nmk) {
    // A 512-byte image goes in ahead of the parameter block, so the masking has to find the block
    // inside the chain; the offsets of a bare block do not count from the start of this member.
    sim::CSimNvmChain::Image config{1, sim::Bytes(512, 0x5A)};
    sim::CSimNvmChain::Image pib{sim::CSimNvmChain::kPibType, WithDak(tasktest::PantherBlock(nmk))};
    return sim::CSimNvmChain::Build({config, pib});
}

// "DAK", "NMK" and "NID" as `chkpib -v` reads them from a member, with its verdict.
std::map<std::string, std::string> ChkpibKeys(const sim::Bytes& member, int* status) {
    // Takes the first two words of each line and keeps the three fields of interest. A field the
    // tool did not print is simply absent, so looking it up later gives an empty string and fails
    // the comparison. The entry "output" carries the full text for failure messages.
    std::string output;
    *status = tasktest::Tool("chkpib -v", member, &output);
    std::map<std::string, std::string> keys;
    for (const std::string& line : Lines(output)) {
        std::istringstream words(line);
        std::string name, value;
        words >> name >> value;
        if (name == "DAK" || name == "NMK" || name == "NID")
            keys[name] = value;
    }
    keys["output"] = output;
    return keys;
}

// Writes bytes the way chkpib prints them, so 0x10, 0x25 becomes "10:25"; the first byte gets no
// colon before it.
std::string ColonHex(const sim::Bytes& bytes) {
    std::string text;
    for (size_t i = 0; i < bytes.size(); ++i)
        text += (i ? ":" : "") + sim::ToHex(sim::Bytes{bytes[i]});
    return text;
}

// The files of a support document and what the task gathered, with keys in every place a
// key could come from.
struct ArchiveFixture {
    ArchiveFixture() {
        dir.Write("support.html", "<html>page</html>\n");
        dir.Write("kwelstats.old.xml", "<snapshot>\n  <time>1</time>\n</snapshot>\n");
        // The ampersand is already escaped in the source file. It must arrive as it is: escaping
        // it again would alter the content, unescaping it would break the XML.
        dir.Write("kwelstats.xml", "<snapshot>\n  <mft>a &amp; b</mft>\n</snapshot>\n");
        dir.Write("service.old.log", "old log\n");
        dir.Write("service.log", "new log\n");
        dir.Write("spirit.log", "spirit tool ran\n");
        params = SupportParamsIn(dir);
        params.firmwareLogs["spirit"] = dir.File("spirit.log");
        // Two cases in one entry: a label that needs cleaning before it can be a member name, and
        // a log file that does not exist. It sorts before "spirit", so its member comes first.
        params.firmwareLogs["../up"] = dir.File("missing.log");

        data.now = kNow;
        // This list feeds only the address map in the archive. It differs from the blocks below on
        // purpose of coverage: Mac(0x10, 2) has no block, and kPanther has a block but no entry
        // here.
        data.adapters = {kThunder, Mac(0x10, 2), kGhn};
        const sim::Bytes key = tasktest::Key(9);
        thunderBlock = WithDak(tasktest::ThunderBlock(13200, 5, 0, 13200, key));
        pantherChain = PantherChainWithDak(key);
        const sim::Bytes ipBlock = WithDak(tasktest::ThunderBlock(13200, 5, 0, 13200, key, "Attic"));
        // One item for each way a device label is treated: "pib" is masked and kept, "tebraconfig"
        // and "configlayer" are left out and named in the note, and the rest become .dat members
        // under cleaned names. Removing the slashes turns "../../escape" into "....escape" and
        // "l/o/g" into "log", which then clashes with the real "log".
        data.ipData[kIpDevice] = {{"pib", std::string(ipBlock.begin(), ipBlock.end())},
                                  {"tebraconfig", "option wpa_key 'wifi-secret'"},
                                  {"configlayer", "NODE_PASSWORD=plain"},
                                  {"../../escape", "outside?"},
                                  {"log", "device log"},
                                  {"l/o/g", "collides once cleaned"}};
        data.parameterBlocks[kThunder] = Secure(thunderBlock);
        data.parameterBlocks[kPanther] = Secure(pantherChain);
        data.parameterBlocks[kOdd] = Secure(sim::Bytes(300, 0x11)); // not a block: left out
        // Names that reveal a secret appear in upper, mixed and lower case. The line break inside
        // DeviceName would let its value pass for a separate NODE_X entry if it were written out
        // unchanged.
        data.configLayers[kGhn] = {{"NODE_PASSWORD", "pw"},
                                   {"DeviceName", "Hall\nNODE_X=1"},
                                   {"enc_key", "00"},
                                   {"PairingSecret", "s"},
                                   {"Channel", "4"}};
    }

    std::string Member(const std::string& name) const {
        return vxtest::RunCommand("unzip -p " + params.zipFile + " '" + name + "'");
    }

    vxtest::TempDir dir;
    CSupportInfoGenerateParams params;
    Data data;
    // The unmasked block is kept beside the copy in data, so a test can compare an archived member
    // with what went in.
    sim::Bytes thunderBlock;
    sim::Bytes pantherChain;
};

} // namespace

TEST(SupportZipArchive, MembersInOrderWithTheirContentAndPassesUnzipAndXmllint) {
    ArchiveFixture fixture;
    WriteZIPArchiveFile(fixture.params, fixture.data);
    const std::string zip = fixture.params.zipFile;

    std::string output;
    ASSERT_EQ(Check("unzip -t " + zip, &output), 0) << output;
    const std::string mac12 = "00B052400001";
    // The members of the device API precede those read over the powerline, although that device
    // has the highest address. Nothing appears for 00B052200002, whose read was no parameter
    // block, nor for the two items that are held back.
    EXPECT_EQ(Lines(vxtest::RunCommand("zipinfo -1 " + zip)),
              (std::vector<std::string>{
                  "support.html", "data-collection.xml", "data-collection-map.txt", "network-service-log.txt",
                  "..up-update-log.txt", "spirit-update-log.txt", mac12 + "-....escape.dat",
                  mac12 + "-log.dat", mac12 + "-log-2.dat", mac12 + ".pib", "00B052100001.pib",
                  "00B052200001.pib", "00B052300001.cld", kNoteMember}));

    EXPECT_EQ(fixture.Member("support.html"), "<html>page</html>\n");
    const std::string statistics = fixture.Member("data-collection.xml");
    // The two statistics files hold bare snapshots without a common root. The archive joins them,
    // older first, under one declaration and one root element, which is what lets xmllint accept
    // the result below.
    EXPECT_EQ(statistics, "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<kwelstats>\n"
                          "<snapshot>\n  <time>1</time>\n</snapshot>\n"
                          "<snapshot>\n  <mft>a &amp; b</mft>\n</snapshot>\n</kwelstats>\n");
    fixture.dir.Write("extracted.xml", statistics);
    EXPECT_EQ(Check("xmllint --noout " + fixture.dir.File("extracted.xml"), &output), 0) << output;
    // The identifiers are computed with the same function the archive is expected to agree with,
    // so this checks the pairing, the order and the CRLF line ends, not how an identifier is
    // formed.
    EXPECT_EQ(fixture.Member("data-collection-map.txt"),
              "MAC: 00:B0:52:10:00:01 ID: " + ReportText::AdapterId(kThunder, "{inst}") + "\r\n" +
                  "MAC: 00:B0:52:10:00:02 ID: " + ReportText::AdapterId(Mac(0x10, 2), "{inst}") + "\r\n" +
                  "MAC: 00:B0:52:30:00:01 ID: " + ReportText::AdapterId(kGhn, "{inst}") + "\r\n");
    EXPECT_EQ(fixture.Member("network-service-log.txt"), "old log\nnew log\n");
    EXPECT_EQ(fixture.Member("spirit-update-log.txt"), "spirit tool ran\n");
    // A log that cannot be found leaves an empty member; it neither drops the name nor stops the
    // archive.
    EXPECT_EQ(fixture.Member("..up-update-log.txt"), "");
    // "l/o/g" and "log" both clean to "log": the later one in label order gets "-2".
    EXPECT_EQ(fixture.Member(mac12 + "-log.dat"), "collides once cleaned");
    EXPECT_EQ(fixture.Member(mac12 + "-log-2.dat"), "device log");

    // Every member a regular file of mode 0755 stamped with the generation time; the
    // archive itself private to its owner.
    const std::vector<std::string> listing = Lines(vxtest::RunCommand("TZ=UTC zipinfo -T " + zip));
    size_t entries = 0;
    for (const std::string& line : listing) {
        // Skips the heading and the summary line of zipinfo. A member with other owner permissions
        // would be skipped too, and then the count of 14 after the loop would not be reached.
        if (line.rfind("-rwx", 0) != 0)
            continue;
        ++entries;
        EXPECT_EQ(line.substr(0, 10), "-rwxr-xr-x") << line;
        EXPECT_NE(line.find("20261215.1422"), std::string::npos) << line;
    }
    EXPECT_EQ(entries, 14u);
    struct stat info {};
    ASSERT_EQ(stat(zip.c_str(), &info), 0);
    // The mask strips the file-type bits and leaves the permissions alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// Checks the masking from three sides: byte ranges compared with the block that went in, the
// values plc-utils reads back, and a search for the secrets in the finished members.
TEST(SupportZipArchive, NoSecretGoesIn) {
    ArchiveFixture fixture;
    fixture.data.notGathered = {"00B052400002.cfd: not fetched"};
    WriteZIPArchiveFile(fixture.params, fixture.data);

    // Parameter blocks: the device access key and the network key zeroed, the network id
    // that of the zero key, the checksums good again, the rest kept.
    const sim::Bytes thunder = ToBytes(fixture.Member("00B052100001.pib"));
    // Masking overwrites in place and must not change the length. The assertion also keeps the
    // iterator ranges below within the member.
    ASSERT_EQ(thunder.size(), fixture.thunderBlock.size());
    EXPECT_EQ(sim::Bytes(thunder.begin() + 18, thunder.begin() + 34), sim::Bytes(16, 0));
    EXPECT_EQ(sim::Bytes(thunder.begin() + 100, thunder.begin() + 116), sim::Bytes(16, 0));
    // The network id is derived from the network key, so it is not zero after masking but the id
    // belonging to sixteen zero bytes.
    EXPECT_EQ(sim::Bytes(thunder.begin() + 248, thunder.begin() + 255), sim::NidFromNmk(sim::Bytes(16, 0)));
    // Together with the four comparisons below, this covers the block except for bytes 8 to 11,
    // the checksum that changes with the contents, and the three masked ranges: 18 to 33, 100 to
    // 115 and 248 to 254.
    EXPECT_TRUE(std::equal(thunder.begin(), thunder.begin() + 8, fixture.thunderBlock.begin()));
    EXPECT_TRUE(std::equal(thunder.begin() + 12, thunder.begin() + 18, fixture.thunderBlock.begin() + 12));
    EXPECT_TRUE(std::equal(thunder.begin() + 34, thunder.begin() + 100, fixture.thunderBlock.begin() + 34));
    EXPECT_TRUE(std::equal(thunder.begin() + 116, thunder.begin() + 248, fixture.thunderBlock.begin() + 116));
    EXPECT_TRUE(std::equal(thunder.begin() + 255, thunder.end(), fixture.thunderBlock.begin() + 255));
    const sim::Bytes panther = ToBytes(fixture.Member("00B052200001.pib"));
    std::string report;
    // The chain has checksums of its own around the block, so it has to be verified as a chain,
    // not only through the block inside it.
    EXPECT_EQ(tasktest::Tool("chknvm -q", panther, &report), 0) << report;
    const sim::Bytes ip = ToBytes(fixture.Member("00B052400001.pib"));

    // What plc-utils reads from each block: no key, the masked values, a good block.
    const std::map<std::string, std::string> masked = {{"DAK", ColonHex(sim::Bytes(16, 0))},
                                                       {"NMK", ColonHex(sim::Bytes(16, 0))},
                                                       {"NID", ColonHex(sim::NidFromNmk(sim::Bytes(16, 0)))}};
    const sim::Bytes key = tasktest::Key(9);
    // The three ways a block can reach the archive get the same checks: a plain read, a chain, and
    // a dump from the device API. The temporary map lives until the loop ends.
    for (const auto& [name, member] :
         std::map<std::string, sim::Bytes>{{"thunder", thunder}, {"panther", panther}, {"device API", ip}}) {
        SCOPED_TRACE(name);
        // Searching the whole member also finds a copy of a key that lies outside the known
        // offsets.
        for (const sim::Bytes& secret : {key, kDak})
            EXPECT_EQ(std::search(member.begin(), member.end(), secret.begin(), secret.end()), member.end());
        int status = -1;
        std::map<std::string, std::string> keys = ChkpibKeys(member, &status);
        EXPECT_EQ(status, 0) << keys["output"];
        for (const auto& [field, value] : masked)
            EXPECT_EQ(keys[field], value) << field << "\n" << keys["output"];
    }

    // Configuration-layer values that name a secret, in any case.
    std::string decoded(1024, '\0');
    // The buffer of 1024 bytes must hold three bytes for each four characters. The text expected
    // here needs 112 characters, which decode to 84 bytes.
    const std::string cld = fixture.Member("00B052300001.cld");
    const int length =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(&decoded[0]),
                        reinterpret_cast<const unsigned char*>(cld.data()), static_cast<int>(cld.size()));
    // Must come before the resize: a negative length converted to size_t would ask for an enormous
    // string.
    ASSERT_GT(length, 0);
    decoded.resize(static_cast<size_t>(length));
    // Here the 84 decoded bytes end in one NUL, which leaves the 83 bytes of the text.
    decoded.erase(decoded.find_last_not_of('\0') + 1); // base64 padding
    // The entries are sorted by byte value, so the lower-case enc_key comes after the capitalised
    // names. The line break in DeviceName has become a blank, which keeps the entry on one line.
    EXPECT_EQ(decoded,
              "Channel=4\nDeviceName=Hall NODE_X=1\nNODE_PASSWORD=***\nPairingSecret=***\nenc_key=***\n");

    // Configuration backups and raw dumps stay out, and the note says so.
    const std::string all = vxtest::RunCommand("unzip -p " + fixture.params.zipFile);
    for (const char* secret : {"wifi-secret", "NODE_PASSWORD=plain", "pw\n"})
        EXPECT_EQ(all.find(secret), std::string::npos) << secret;
    // The note lists masked members as well as those left out, each with its reason, so a reader
    // of the archive can tell withheld data from missing data.
    const std::string note = fixture.Member(kNoteMember);
    EXPECT_NE(note.find("  00B052100001.pib ("), std::string::npos) << note;
    EXPECT_NE(note.find("00B052400001.cfd (configuration backup)"), std::string::npos) << note;
    EXPECT_NE(note.find("00B052400001.cld (configuration-layer dump"), std::string::npos) << note;
    EXPECT_NE(note.find("00B052200002.pib (parameter-block read, not a parameter block"), std::string::npos)
        << note;
    // Reasons the caller supplies through notGathered are passed on word for word, indented by two
    // blanks under a heading of their own.
    EXPECT_NE(note.find("Not gathered:\r\n  00B052400002.cfd: not fetched\r\n"), std::string::npos) << note;
}

// Replaces the device's items with labels that would climb out of a folder, start at the file
// system's root, or are empty. Names are checked in the listing first and then by really
// extracting the archive.
TEST(SupportZipArchive, DeviceLabelsNeverLeaveTheArchiveRoot) {
    ArchiveFixture fixture;
    fixture.data.ipData[kIpDevice] = {
        {"../../../../tmp/evil", "x"}, {"/etc/passwd", "y"}, {"..", "z"}, {"", "e"}};
    WriteZIPArchiveFile(fixture.params, fixture.data);
    for (const std::string& name : Lines(vxtest::RunCommand("zipinfo -1 " + fixture.params.zipFile)))
        EXPECT_EQ(name.find('/'), std::string::npos) << name;

    const std::string out = fixture.dir.File("out");
    std::string output;
    ASSERT_EQ(Check("unzip -q " + fixture.params.zipFile + " -d " + out, &output), 0) << output;
    size_t extracted = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(out)) {
        // An entry inside a subfolder would have that folder as its parent, so this fails as soon
        // as extraction creates a nested path.
        EXPECT_EQ(entry.path().parent_path(), std::filesystem::path(out)) << entry.path();
        ++extracted;
    }
    // Four documents, two firmware logs, one member for each of the four labels, three adapter
    // members and the note. So ".." and the empty label are also kept under some name.
    EXPECT_EQ(extracted, 14u);
    // The eight dots are those of the four "..", left over once the slashes are removed.
    EXPECT_EQ(vxtest::ReadFile(out + "/00B052400001-........tmpevil.dat"), "x");
    EXPECT_EQ(vxtest::ReadFile(out + "/00B052400001-etcpasswd.dat"), "y");
}

TEST(SupportZipArchive, InputFilesAreNeverFollowedAndTheArchiveNeverWrittenThroughALink) {
    ArchiveFixture fixture;
    fixture.dir.Write("secret", "root only");
    ASSERT_EQ(symlink(fixture.dir.File("secret").c_str(), fixture.dir.File("linked.log").c_str()), 0);
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here,
    // so an archive that tried it plainly would hang the test.
    ASSERT_EQ(mkfifo(fixture.dir.File("fifo.log").c_str(), 0600), 0);
    fixture.params.logPrevious = fixture.dir.File("linked.log");
    fixture.params.logCurrent = fixture.dir.File("fifo.log");
    WriteZIPArchiveFile(fixture.params, fixture.data);
    // Neither the link nor the FIFO contributes a byte, but the member still exists and the
    // archive is written.
    EXPECT_EQ(fixture.Member("network-service-log.txt"), "");

    fixture.params.zipFile = fixture.dir.File("link.zip");
    // The output path is now a link to an existing file. Following it would overwrite that file,
    // so the call must throw, and the file's content is checked afterwards.
    ASSERT_EQ(symlink(fixture.dir.File("secret").c_str(), fixture.params.zipFile.c_str()), 0);
    EXPECT_THROW(WriteZIPArchiveFile(fixture.params, fixture.data), std::runtime_error);
    EXPECT_EQ(fixture.dir.Read("secret"), "root only");
    // A missing folder is reported by the same exception type, so callers can handle both failures
    // alike.
    fixture.params.zipFile = fixture.dir.File("no/such/folder/support.zip");
    EXPECT_THROW(WriteZIPArchiveFile(fixture.params, fixture.data), std::runtime_error);
}

// With a limit of 1000 bytes, a log is cut to its end and then moved on to the next line start,
// unless no line break is near.
TEST(SupportZipArchive, LogsGoInWithTheirNewestBytesOnly) {
    ArchiveFixture fixture;
    fixture.params.logTail = 1000;
    // Makes lines of exactly width bytes, line break included, so positions can be calculated. The
    // width must exceed the length of the "line N " prefix, or the unsigned subtraction wraps.
    const auto lines = [](size_t count, size_t width) {
        std::string text;
        for (size_t i = 0; i < count; ++i) {
            std::string line = "line " + std::to_string(i) + " ";
            text += line + std::string(width - line.size() - 1, '.') + "\n";
        }
        return text;
    };
    const std::string midLine = lines(100, 32); // the cut falls inside line 68
    const std::string atLine = lines(50, 40);   // the cut falls right after line 24
    const std::string oneLine(5000, 'z');       // no line break near the cut
    const std::string small = "small log\n";
    fixture.dir.Write("mid.log", midLine);
    fixture.dir.Write("at.log", atLine);
    fixture.dir.Write("one.log", oneLine);
    // Both service logs feed one member, but the limit applies to each: 1000 bytes of the old one
    // plus the 10 of the new one are expected, 1010 in total.
    fixture.dir.Write("service.old.log", atLine);
    fixture.dir.Write("service.log", small);
    fixture.params.firmwareLogs = {{"mid", fixture.dir.File("mid.log")},
                                   {"at", fixture.dir.File("at.log")},
                                   {"one", fixture.dir.File("one.log")}};
    WriteZIPArchiveFile(fixture.params, fixture.data);

    EXPECT_EQ(fixture.Member("mid-update-log.txt"), midLine.substr(69 * 32));
    EXPECT_EQ(fixture.Member("at-update-log.txt"), atLine.substr(25 * 40));
    // Without a line break to move on to, the last 1000 bytes go in as they are instead of
    // nothing.
    EXPECT_EQ(fixture.Member("one-update-log.txt"), oneLine.substr(4000));
    // Each log file of the service on its own.
    EXPECT_EQ(fixture.Member("network-service-log.txt"), atLine.substr(25 * 40) + small);
    // The statistics are no log: they go in whole.
    EXPECT_NE(fixture.Member("data-collection.xml").find("<time>1</time>"), std::string::npos);
}

TEST(CZipWriter, AWriterThatCannotOpenIsFreedAndThrows) {
    vxtest::TempDir dir;
    // No descriptor to open on: the writer is created and set to ZIP, then opening fails
    // (the address sanitizer's leak check sees the writer freed).
    EXPECT_THROW(CZipWriter(-1, dir.File("support.zip"), kNow), std::runtime_error);
    // A descriptor that takes no writes: closing fails, and the writer is freed all the same.
    const platform::CFileDescriptor readOnly(open(dir.File(".").c_str(), O_RDONLY | O_DIRECTORY));
    // Makes sure that the exception expected next comes from a real descriptor that refuses
    // writes, not from a failed open.
    ASSERT_TRUE(readOnly.IsOpen());
    // The whole life of the writer sits inside the expectation, so its destructor runs during the
    // unwinding, before the descriptor is closed.
    EXPECT_THROW(
        {
            CZipWriter zip(readOnly.Get(), dir.File("."), kNow);
            zip.AddBuffer("a", "b");
            zip.Close();
        },
        std::runtime_error);
}

// The size is fixed when the object is constructed, and Copy must deliver exactly that many bytes
// whatever happens to the file in between.
TEST(SupportFiles, AFileIsCopiedAtTheSizeItHadWhenMeasured) {
    vxtest::TempDir dir;
    const std::string path = dir.File("log");
    dir.Write("log", "0123456789");
    // Each change runs between measuring and copying. Growth is cut off at the 10 announced bytes;
    // a file shrunk to 4 bytes is filled up with 6 blanks.
    struct Case {
        const char* what;
        std::function<void()> change;
        std::string copied;
    } cases[] = {
        {"unchanged", [] {}, "0123456789"},
        {"grown", [&] { std::ofstream(path, std::ios::app) << "more lines"; }, "0123456789"},
        {"shrunk", [&] { truncate(path.c_str(), 4); }, "0123      "},
    };
    for (const Case& c : cases) {
        // The previous case altered the file, so it is restored before the next one measures it.
        dir.Write("log", "0123456789");
        const SupportFiles::CAnnouncedFile file(path);
        ASSERT_EQ(file.Size(), 10u) << c.what;
        c.change();
        std::string copied;
        file.Copy([&](const char* data, size_t size) { copied.append(data, size); });
        EXPECT_EQ(copied, c.copied) << c.what;
    }

    // A file larger than one block arrives whole.
    const std::string big(3 * SupportFiles::CAnnouncedFile::cBlockSize + 17, 'x');
    dir.Write("big", big);
    std::string copied;
    SupportFiles::CAnnouncedFile(dir.File("big")).Copy([&](const char* data, size_t size) {
        copied.append(data, size);
    });
    EXPECT_EQ(copied, big);

    // With a limit, a larger file is announced and read only that far.
    const SupportFiles::CAnnouncedFile limited(dir.File("big"), 5);
    // The announced size already respects the limit, so it agrees with what Copy delivers below.
    EXPECT_EQ(limited.Size(), 5u);
    copied.clear();
    limited.Copy([&](const char* data, size_t size) { copied.append(data, size); });
    EXPECT_EQ(copied, "xxxxx");
}
