// Repository indexes are downloaded: scanning any text must be safe, digest exactly the
// bytes scanned, and leave a stanza that follows a blank line unharmed by what came before.
// A Valid-Until date that reads is read the same from its plain form.
#include "update/CPackageParser.h"
#include "update/CReleaseParser.h"
#include "util/md5.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

void CheckDate(const std::string& text) {
    using namespace boost::posix_time;
    ptime time;
    if (!CReleaseParser::parseDate(text, time))
        return;
    // A zone offset may carry a date just past the calendar's ends; only the plain form of a
    // date inside it reads back.
    if (time < ptime(boost::gregorian::date(1400, 1, 2)) ||
        time > ptime(boost::gregorian::date(9999, 12, 31)))
        return;
    static const char* const kDays[] = {"Sun,", "Mon,", "Tue,", "Wed,", "Thu,", "Fri,", "Sat,"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const boost::gregorian::date date = time.date();
    const time_duration clock = time.time_of_day();
    char plain[64];
    std::snprintf(plain, sizeof plain, "%s %02d %s %04d %02d:%02d:%02d UTC",
                  kDays[date.day_of_week().as_number()], static_cast<int>(date.day()),
                  kMonths[date.month() - 1], static_cast<int>(date.year()), static_cast<int>(clock.hours()),
                  static_cast<int>(clock.minutes()), static_cast<int>(clock.seconds()));
    ptime again;
    Check(CReleaseParser::parseDate(plain, again) && again == time);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string digest = util::md5(text).to_string();
    {
        std::istringstream in(text);
        CReleaseParser release(in);
        Check(release.getMD5Sum() == digest);
        (void)release.getCheckSum("main/binary-i386/Packages");
        if (release.getValidUntil())
            CheckDate(*release.getValidUntil());
    }
    CheckDate(text);
    {
        std::istringstream in(text);
        CPackageParser packages;
        packages.scan(in);
        Check(packages.getMD5Sum() == digest);
        for (const auto& info : packages.getPackageList())
            (void)(info.package.size() + info.size.size());
    }
    // A stanza of our own after the text is read as written.
    {
        std::istringstream in(text + "\n\nMD5Sum:\n 0123abcd 7 fuzz/probe\n");
        CReleaseParser release(in);
        Check(release.getCheckSum("fuzz/probe") == "0123abcd");
    }
    {
        std::istringstream in(text + "\n\nPackage: probe\nVersion: 1.0\n");
        CPackageParser packages;
        packages.scan(in);
        Check(!packages.getPackageList().empty() && packages.getPackageList().back().package == "probe" &&
              packages.getPackageList().back().version == "1.0");
    }
    return 0;
}
