/*
 * Runs CAptUpdate against a small repository built for each test and checks the log, the package
 * list and the files left in the cache. The path is the same in most tests: packages are added and
 * published, update fetches and verifies the index, a package is marked as selected, and download
 * fetches and unpacks the selection. Release is covered by its signature, Packages by a digest in
 * Release, and each package by a size and digest in Packages. A test that aims at a later link
 * therefore has to renew the earlier ones, or update would refuse first. The last two tests fill
 * the package list by hand and use no repository.
 */
#include "AptTestRepository.h"
#include "Fixtures.h"
#include "RepositoryServer.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "update/CAptUpdate.h"

#include <algorithm>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <set>

using updatetest::CTestRepository;
using updatetest::Selected;
using updatetest::TestPackage;
using updatetest::Tree;
using vxtest::CLogCapture;

namespace {

const char kAgent[] = "vorlix Network Service 1.0.0.0 (1;0;0123456789abcdef0123456789abcdef)";

// Keeps order and repeats, which the selection table relies on when one package is found twice.
std::vector<std::string> Names(const std::list<CPackageInfo*>& packages) {
    std::vector<std::string> names;
    for (const auto* package : packages)
        names.push_back(package->package);
    return names;
}

bool Listed(const std::list<std::string>& files, const std::string& name) {
    return std::find(files.begin(), files.end(), name) != files.end();
}

} // namespace

TEST(CAptUpdate, FetchesVerifiesDownloadsAndUnpacksTheSelection) {
    CTestRepository repo;
    repo.Add({"vx-setup",
              "2.0-1",
              "vx-base, vx-tools (>= 1.0)",
              "",
              {{"install/commandline.txt", "sh ./run.sh\n"}}});
    repo.Add(
        {"vx-base", "1.5", "vx-lib, vx-missing", "", {{"firmware/tool/commandline_check.txt", "check\n"}}});
    // Depends back on vx-base, so following the dependencies runs into a cycle: vx-base, vx-lib,
    // vx-base.
    TestPackage lib{"vx-lib", "0.9", "vx-base", "", {{"manuals/manuals.txt", "m.pdf en X\n"}}};
    // Gives this package a differently compressed data member; it must be set before the package
    // is added.
    lib.compression = "gzip";
    repo.Add(lib);
    repo.Add({"vx-tools", "1.0", "", "", {{"tools/t", "t"}}});
    repo.Publish();

    vxtest::TempDir cache;
    const std::string cacheDir = cache.File("updates"); // absolute
    CAptUpdate apt(repo.Config(cacheDir), CTestRepository::Options());
    CLogCapture log;
    ASSERT_TRUE(apt.update(kAgent)) << log.Text();
    ASSERT_EQ(apt.getPackageList().size(), 4u);
    auto setup = apt.findPackage("vx-setup");
    ASSERT_NE(setup, apt.getPackageList().end());
    EXPECT_EQ(setup->version, "2.0-1");

    // Only the top package is marked by hand. checkDependencies has to add vx-base and, through
    // it, vx-lib.
    setup->selected = true;
    apt.checkDependencies();
    // A version constraint names no package; a cycle ends; a missing name is ignored.
    EXPECT_EQ(Selected(apt), (std::vector<std::string>{"vx-setup", "vx-base", "vx-lib"}));

    ASSERT_TRUE(apt.download(kAgent)) << log.Text();
    EXPECT_EQ(vxtest::ReadFile(cacheDir + "/install/commandline.txt"), "sh ./run.sh\n");
    EXPECT_EQ(vxtest::ReadFile(cacheDir + "/firmware/tool/commandline_check.txt"), "check\n");
    EXPECT_EQ(vxtest::ReadFile(cacheDir + "/manuals/manuals.txt"), "m.pdf en X\n"); // gzip data member
    // vx-tools appears in the dependencies only with a version constraint, so it was not selected
    // and nothing of it is unpacked.
    EXPECT_FALSE(std::filesystem::exists(cacheDir + "/tools"));
    // dpkg-deb names entries "./install/commandline.txt"; the leading "./" goes.
    EXPECT_TRUE(Listed(setup->files, "install/commandline.txt"));
    // The archive's root entry is "./", which leaves an empty name once the prefix is gone.
    EXPECT_TRUE(Listed(setup->files, ""));
    EXPECT_TRUE(apt.findPackage("vx-tools")->files.empty());
    // Neither the download nor its data member stays behind.
    EXPECT_EQ(Tree(cacheDir), (std::set<std::string>{
                                  "firmware", "firmware/tool", "firmware/tool/commandline_check.txt",
                                  "install", "install/commandline.txt", "manuals", "manuals/manuals.txt"}));

    const std::string dists = "http://" + repo.Host() + "/osx/apt/dists/stable";
    const std::string text = log.TextWithoutTimes();
    // The directory number in the pool path counts the added packages from 0: vx-setup 0, vx-base
    // 1, vx-lib 2. Adding a package before vx-lib would change the expected line.
    for (const std::string& line :
         {"[apt] get " + dists + "/Release ...\n", "[apt] get " + dists + "/Release.gpg ...\n",
          "[apt] get " + dists + "/main/binary-i386/Packages ...\n",
          std::string("[apt] download package vx-lib\n"),
          "[apt] get http://" + repo.Host() + "/osx/apt/pool/main/2/vx-lib_0.9_i386.deb ...\n",
          std::string("[apt] extract package vx-lib\n")})
        EXPECT_NE(text.find(line), std::string::npos) << line << text;
}

// Each case breaks one link between the key and the package contents. Faults in the index make
// update fail; faults in the package file let update pass and make download fail.
TEST(CAptUpdate, BrokenChainIsRefusedWithNothingInstalled) {
    struct Case {
        const char* name;
        // Gets the options as well, because some cases change the client's key or size cap and
        // leave the repository as it is.
        std::function<void(CTestRepository&, CAptUpdateOptions&)> spoil;
        bool updates;     // the index is accepted
        const char* line; // in the log
        // True for the index faults. When only the download fails, the list read by update stays.
        bool emptiedList; // a failed update leaves no package
    };
    const Case cases[] = {
        {"release changed after signing",
         [](CTestRepository& r, CAptUpdateOptions&) {
             // Not signed again, so the signature still belongs to the shorter text.
             r.Write("dists/stable/Release", r.Read("dists/stable/Release") + "Label: other\n");
         },
         false, "[apt] Release file signature INVALID\n", true},
        {"signature spoilt",
         [](CTestRepository& r, CAptUpdateOptions&) {
             std::string signature = r.Read("dists/stable/Release.gpg");
             // The middle character becomes 'A', or 'B' if it was 'A' already, so it differs from
             // before in either case.
             signature[signature.size() / 2] = signature[signature.size() / 2] == 'A' ? 'B' : 'A';
             r.Write("dists/stable/Release.gpg", signature);
         },
         false, "[apt] Release file signature INVALID\n", true},
        {"signature over SHA-256", [](CTestRepository& r, CAptUpdateOptions&) { r.Sign("SHA256"); }, false,
         "[apt] Release file signature INVALID\n", true},
        {"signed by another key",
         [](CTestRepository&, CAptUpdateOptions& o) { o.keyModulus[o.keyModulus.size() / 2] ^= 0x10; }, false,
         "[apt] Release file signature INVALID\n", true},
        {"signature missing",
         [](CTestRepository& r, CAptUpdateOptions&) {
             std::filesystem::remove(r.Path("dists/stable/Release.gpg"));
         },
         false, "/osx/apt/dists/stable/Release.gpg failed\n", true},
        {"no digest of Packages",
         [](CTestRepository& r, CAptUpdateOptions&) {
             // This text lists no digest at all. It is signed anew, so the signature holds and the
             // missing digest is what stops the update.
             r.Write("dists/stable/Release", "Origin: Vorlix\nSuite: stable\n");
             r.Sign();
         },
         false, "[apt] Packages file md5sum not found in Release file\n", true},
        {"Packages changed",
         [](CTestRepository& r, CAptUpdateOptions&) {
             std::string packages = r.Read("dists/stable/main/binary-i386/Packages");
             // Both strings are 12 characters long, so the file keeps its size and the MD5 has to
             // reveal the change.
             packages.replace(packages.find("Version: 1.0"), 12, "Version: 9.0");
             r.Write("dists/stable/main/binary-i386/Packages", packages);
         },
         false, "[apt] Packages file md5sum INVALID\n", true},
        {"Release larger than the cap", [](CTestRepository&, CAptUpdateOptions& o) { o.indexCap = 64; },
         false, "/osx/apt/dists/stable/Release failed\n", true},
        {"package changed",
         [](CTestRepository& r, CAptUpdateOptions&) {
             const std::string pool = "pool/main/0/vx-b_1.0_i386.deb";
             std::string deb = r.Read(pool);
             // Flipping one bit of the last byte leaves the size as signed, so the package gets as
             // far as the digest check.
             deb.back() = static_cast<char>(deb.back() ^ 1);
             r.Write(pool, deb);
         },
         true, "[apt] deb package md5sum INVALID\n", false},
        {"package longer than signed",
         [](CTestRepository& r, CAptUpdateOptions&) {
             const std::string pool = "pool/main/0/vx-b_1.0_i386.deb";
             // One byte above the signed size is stopped while the body is being received, hence a
             // log line from the HTTP layer.
             r.Write(pool, r.Read(pool) + "x");
         },
         true, "[httpget] error: response body larger than ", false},
        {"package shorter than signed",
         [](CTestRepository& r, CAptUpdateOptions&) {
             const std::string pool = "pool/main/0/vx-b_1.0_i386.deb";
             const std::string deb = r.Read(pool);
             // A short body passes the transfer limit and is caught by the size comparison
             // afterwards.
             r.Write(pool, deb.substr(0, deb.size() - 1));
         },
         true, "[apt] deb package size INVALID\n", false},
        {"package missing",
         [](CTestRepository& r, CAptUpdateOptions&) {
             std::filesystem::remove(r.Path("pool/main/0/vx-b_1.0_i386.deb"));
         },
         true, "/osx/apt/pool/main/0/vx-b_1.0_i386.deb failed\n", false},
    };
    CTestRepository repo;
    const std::string pool = repo.Add({"vx-b", "1.0", "", "", {{"b/file", "b"}}});
    repo.Publish();
    // Keeps the good contents of the three index files and the package, by path, for restoring
    // between cases.
    std::map<std::string, std::string> published;
    for (const std::string& file :
         {std::string("dists/stable/Release"), std::string("dists/stable/Release.gpg"),
          std::string("dists/stable/main/binary-i386/Packages"), pool})
        published[file] = repo.Read(file);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the previous case, including files it removed. Without this the faults would pile
        // up and an earlier one would hide the one under test.
        for (const auto& file : published)
            repo.Write(file.first, file.second);
        // Fresh options for each case, so a changed key or cap does not reach the next one.
        CAptUpdateOptions options = CTestRepository::Options();
        // Must come before the CAptUpdate below is built, since the options are handed to its
        // constructor.
        c.spoil(repo, options);
        vxtest::TempDir cache;
        CAptUpdate apt(repo.Config(cache.Path()), options);
        CLogCapture log;
        EXPECT_EQ(apt.update(kAgent), c.updates);
        if (c.updates) {
            apt.findPackage("vx-b")->selected = true;
            EXPECT_FALSE(apt.download(kAgent));
            EXPECT_TRUE(log.Has("[apt] error: download failed\n"));
        }
        EXPECT_TRUE(log.Has(c.line)) << log.Text();
        EXPECT_EQ(apt.getPackageList().empty(), c.emptiedList);
        if (std::string(c.name) == "no digest of Packages") {
            // The digest is looked up in Release before Packages is requested, so its absence
            // saves the request.
            EXPECT_FALSE(log.Has("binary-i386/Packages ...")); // not even fetched
        }
        // Nothing remains: neither the refused download nor anything unpacked.
        EXPECT_TRUE(Tree(cache.Path()).empty());
    }
}

// The index stays good throughout and only the served .deb differs. The size in Packages has to
// act as the limit for the transfer as well as the expected length.
TEST(CAptUpdate, DownloadIsBoundByTheSignedSize) {
    CTestRepository repo;
    const std::string pool = repo.Add({"vx-b", "1.0", "", "", {{"b/file", "b"}}});
    repo.Publish();
    const std::string deb = repo.Read(pool);
    // Contains the exact signed size, which shows that the limit is the package's own size and not
    // a general cap. The cases keep pointers into this string, so it must outlive them.
    const std::string tooLong =
        "[httpget] error: response body larger than " + std::to_string(deb.size()) + " bytes\n";
    struct Case {
        const char* name;
        std::function<void(updatetest::CRepositoryServer&)> serve;
        const char* line; // in the log; none for the download that succeeds
    };
    const Case cases[] = {
        {"as signed", [](updatetest::CRepositoryServer&) {}, nullptr},
        {"endless body", [](updatetest::CRepositoryServer& s) { s.Flood("vx-b_"); }, tooLong.c_str()},
        {"one byte more", [&](updatetest::CRepositoryServer& s) { s.Override(".deb", deb + "x"); },
         tooLong.c_str()},
        {"one byte less",
         [&](updatetest::CRepositoryServer& s) { s.Override(".deb", deb.substr(0, deb.size() - 1)); },
         "[apt] deb package size INVALID\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A server per case, so that a flood or an override ends with its case.
        updatetest::CRepositoryServer server(repo.Path(""));
        c.serve(server);
        vxtest::TempDir cache;
        // Points at this case's server; repo.Config would not take its changed answers into
        // account.
        CAptUpdate apt(CAptConfig{server.BaseUrl(), "stable", "main", "i386", cache.Path()},
                       CTestRepository::Options());
        CLogCapture log;
        ASSERT_TRUE(apt.update(kAgent)) << log.Text();
        apt.findPackage("vx-b")->selected = true;
        EXPECT_EQ(apt.download(kAgent), c.line == nullptr) << log.Text();
        if (c.line) {
            EXPECT_TRUE(log.Has(c.line)) << log.Text();
            EXPECT_TRUE(Tree(cache.Path()).empty()); // the download file is gone
        } else {
            EXPECT_EQ(Tree(cache.Path()), (std::set<std::string>{"b", "b/file"}));
        }
    }
}

// A package whose size is absent or unreadable has no transfer limit, so it is refused before any
// request is made.
TEST(CAptUpdate, PackageWithoutValidSizeIsNeverFetched) {
    CTestRepository repo;
    repo.Add({"vx-b", "1.0", "", "", {{"b/file", "b"}}});
    repo.Publish();
    const std::string packagesFile = "dists/stable/main/binary-i386/Packages";
    const std::string packages = repo.Read(packagesFile);
    // Searching with the newline in front finds the field only at the start of a line, so
    // "Installed-Size: " would not match. The added 1 steps over that newline. If nothing is
    // found, npos + 1 wraps to 0, which the assertion below catches.
    const size_t sizeAt = packages.find("\nSize: ") + 1;
    // One past the line's own newline, so the whole line is cut out and the replacements bring
    // their own line end.
    const size_t sizeEnd = packages.find('\n', sizeAt) + 1;
    ASSERT_GT(sizeAt, 0u);
    // The empty entry drops the field altogether. The others are a trailing letter, a minus, a
    // plus, a second blank, no number, and 18446744073709551616, which is 2^64 and so one more
    // than 64 unsigned bits can hold.
    const char* const sizeLines[] = {"",
                                     "Size: 12x\n",
                                     "Size: -1\n",
                                     "Size: +1200\n",
                                     "Size:  12\n",
                                     "Size:\n",
                                     "Size: 18446744073709551616\n"};
    for (const char* line : sizeLines) {
        SCOPED_TRACE(line);
        repo.Write(packagesFile, packages.substr(0, sizeAt) + line + packages.substr(sizeEnd));
        // Renews the Release for the changed Packages. Without it update would already fail on the
        // digest and the size would never be looked at.
        repo.PublishRelease();
        vxtest::TempDir cache;
        CAptUpdate apt(repo.Config(cache.Path()), CTestRepository::Options());
        CLogCapture log;
        ASSERT_TRUE(apt.update(kAgent)) << log.Text();
        apt.findPackage("vx-b")->selected = true;
        EXPECT_FALSE(apt.download(kAgent));
        EXPECT_TRUE(log.Has("[apt] error: no valid size for package vx-b, refused\n")) << log.Text();
        // No get line for a .deb: the refusal comes before the request, not after it.
        EXPECT_FALSE(log.Has(".deb ...")) << log.Text();
        EXPECT_TRUE(Tree(cache.Path()).empty());
    }
}

TEST(CAptUpdate, ReleasePastItsValidUntilIsRefused) {
    CTestRepository repo;
    repo.Add({"vx-b", "1.0", "", "", {{"b/file", "b"}}});
    repo.Publish();
    const std::string release = repo.Read("dists/stable/Release");
    // The table's dates are set against this fixed time, which is passed in as the client's clock.
    const boost::posix_time::ptime now = boost::posix_time::time_from_string("2024-03-05 10:00:00");
    struct Case {
        const char* field; // put in front of the Release text
        const char* line;  // in the log when refused; none when accepted
    };
    // The offset counts: 11:00:00 +0100 is 10:00:00 UTC, equal to the clock and still accepted,
    // while 09:59:59 is one second past and refused. A Release without the field is accepted, but
    // an unreadable or empty value is refused.
    const Case cases[] = {
        {"", nullptr},
        {"Valid-Until: Fri, 01 Jan 2100 00:00:00 UTC\n", nullptr},
        {"Valid-Until: Tue, 05 Mar 2024 11:00:00 +0100\n", nullptr}, // this very second
        {"Valid-Until: Sat, 01 Jan 2000 00:00:00 UTC\n",
         "[apt] Release file expired (Valid-Until Sat, 01 Jan 2000 00:00:00 UTC)\n"},
        {"Valid-Until: Tue, 05 Mar 2024 09:59:59 GMT\n",
         "[apt] Release file expired (Valid-Until Tue, 05 Mar 2024 09:59:59 GMT)\n"},
        {"Valid-Until: next week\n", "[apt] Release file Valid-Until unreadable (next week)\n"},
        {"Valid-Until:\n", "[apt] Release file Valid-Until unreadable ()\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        repo.Write("dists/stable/Release", c.field + release);
        // The field changes the signed text, so it is signed again; otherwise the signature would
        // be refused before the date is considered.
        repo.Sign();
        CAptUpdateOptions options = CTestRepository::Options();
        options.utcNow = [now] { return now; };
        vxtest::TempDir cache;
        CAptUpdate apt(repo.Config(cache.Path()), options);
        CLogCapture log;
        EXPECT_EQ(apt.update(kAgent), c.line == nullptr) << log.Text();
        if (c.line) {
            EXPECT_TRUE(log.Has(c.line)) << log.Text();
            EXPECT_TRUE(apt.getPackageList().empty());
            EXPECT_FALSE(log.Has("binary-i386/Packages ...")); // not even fetched
        }
    }

    // As apt-ftparchive writes it: valid for an hour from now.
    repo.PublishRelease("-o APT::FTPArchive::Release::ValidTime=3600");
    ASSERT_NE(repo.Read("dists/stable/Release").find("\nValid-Until: "), std::string::npos);
    const boost::posix_time::ptime realNow = boost::posix_time::second_clock::universal_time();
    // The Release is valid for 3600 seconds. With 0 hours added the clock lies within that time,
    // with 2 hours it is about an hour past the end.
    for (int hours : {0, 2}) {
        CAptUpdateOptions options = CTestRepository::Options();
        options.utcNow = [realNow, hours] { return realNow + boost::posix_time::hours(hours); };
        vxtest::TempDir cache;
        CAptUpdate apt(repo.Config(cache.Path()), options);
        CLogCapture log;
        EXPECT_EQ(apt.update(kAgent), hours == 0) << log.Text();
        EXPECT_EQ(log.Has("[apt] Release file expired"), hours != 0) << log.Text();
    }
}

// Draws the line between two kinds of trouble: a single bad entry is left out and its package goes
// on, while a package that cannot be extracted ends the whole download.
TEST(CAptUpdate, EntryLeadingOutIsSkippedAndABrokenPackageStopsTheDownload) {
    CTestRepository repo;
    repo.Add({"vx-a", "1.0", "", "", {{"a/file", "a"}}});
    // The link comes between two good files, so evil/after shows that unpacking continues behind
    // the skipped entry.
    repo.AddCrafted("vx-evil_1.0_i386.deb", R"({"package": "vx-evil", "version": "1.0", "members": [
        {"name": "data.tar.xz", "entries": [
            {"name": "./evil/", "type": "dir"}, {"name": "./evil/readme", "data": "fine so far"},
            {"name": "./evil/out", "type": "symlink", "target": "../../../../etc"},
            {"name": "./evil/after", "data": "fine again"}]}]})");
    // Holds two data members. Extraction fails and not even broken/one from the first is left in
    // the cache.
    repo.AddCrafted("vx-broken_1.0_i386.deb", R"({"package": "vx-broken", "version": "1.0", "members": [
        {"name": "data.tar.xz", "entries": [{"name": "./broken/one", "data": "1"}]},
        {"name": "data.tar.gz", "compression": "gz", "entries": [{"name": "./broken/two", "data": "2"}]}]})");
    repo.Add({"vx-z", "1.0", "", "", {{"z/file", "z"}}});
    repo.Publish();
    vxtest::TempDir cache;
    CAptUpdate apt(repo.Config(cache.Path()), CTestRepository::Options());
    CLogCapture log;
    ASSERT_TRUE(apt.update(kAgent));
    for (auto& package : apt.getPackageList())
        package.selected = true;
    EXPECT_FALSE(apt.download(kAgent));
    EXPECT_TRUE(
        log.Has("[apt] skipping entry './evil/out': symbolic link with an absolute or \"..\" target\n"))
        << log.Text();
    // Searched for as one string, so the error must directly follow the extract line of this very
    // package.
    EXPECT_NE(log.TextWithoutTimes().find("[apt] extract package vx-broken\n[apt] error: extract failed\n"),
              std::string::npos)
        << log.Text();
    // The link is skipped, the rest of its package unpacked; the broken package leaves
    // nothing and the one after it never comes.
    EXPECT_EQ(Tree(cache.Path()),
              (std::set<std::string>{"a", "a/file", "evil", "evil/readme", "evil/after"}));
    EXPECT_TRUE(Listed(apt.findPackage("vx-a")->files, "a/file"));
    // The skipped link is absent from the recorded files too: the list names what was unpacked,
    // not what the archive contained.
    EXPECT_EQ(apt.findPackage("vx-evil")->files,
              (std::list<std::string>{"evil/", "evil/readme", "evil/after"}));
    EXPECT_TRUE(apt.findPackage("vx-broken")->files.empty());
    // It was selected like the others but comes after the broken package, so it has no files.
    EXPECT_TRUE(apt.findPackage("vx-z")->files.empty());
}

TEST(CAptUpdate, UnusableRepositoryIsAnErrorResult) {
    CTestRepository repo;
    repo.Add({"vx-a", "1.0", "", "", {{"a/file", "a"}}});
    repo.Publish();
    const std::string good = "http://" + repo.Host() + "/osx/apt";
    // Set from the beginning, so the one case with a good address fails because of the stop flag
    // alone.
    std::atomic<bool> stopped{true};
    struct Case {
        std::string baseUrl;
        // Null where no stop is wanted. The flag is passed by pointer, so it has to outlive the
        // updater that holds it.
        const std::atomic<bool>* stop;
    };
    const Case cases[] = {
        {"http://bad host/osx/apt", nullptr},
        {"ftp://" + repo.Host() + "/osx/apt", nullptr},
        {"http://127.0.0.1:99999/osx/apt", nullptr},
        {"", nullptr},
        {"http://[::1/osx/apt", nullptr},
        {good, &stopped}, // shutting down
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.baseUrl);
        CAptUpdateOptions options = CTestRepository::Options();
        options.stop = c.stop;
        vxtest::TempDir cache;
        CAptUpdate apt(CAptConfig{c.baseUrl, "stable", "main", "i386", cache.Path()}, options);
        CLogCapture log;
        EXPECT_FALSE(apt.update(kAgent));
        // Malformed addresses, a foreign scheme, a port out of range and a stop all end in the
        // same log line and a false result, without an exception leaving update.
        EXPECT_TRUE(log.Has("/Release failed\n")) << log.Text();
    }

    // A package file name that makes no URL fails that download, nothing more.
    vxtest::TempDir cache;
    CAptUpdate apt(repo.Config(cache.Path()), CTestRepository::Options());
    ASSERT_TRUE(apt.update(kAgent));
    // Changed in the list after update has accepted the index, so the signature and digest checks
    // are not involved.
    apt.getPackageList().front().filename = "pool/main/with blank.deb";
    apt.getPackageList().front().selected = true;
    // Started only now, so the line expected below can come from the download alone.
    CLogCapture log;
    EXPECT_FALSE(apt.download(kAgent));
    EXPECT_TRUE(log.Has("[apt] error: download failed\n"));
}

TEST(CAptUpdate, SelectionTable) {
    vxtest::TempDir cache;
    // Nothing is fetched in this test; the address only fills the configuration and the list is
    // built by hand.
    CAptUpdate apt(CAptConfig{"http://127.0.0.1:1/osx/apt", "stable", "main", "i386", cache.Path()},
                   CTestRepository::Options());
    auto add = [&](const std::string& name, const std::string& depends, const std::string& provides) {
        CPackageInfo info;
        info.package = name;
        info.depends = depends;
        info.provides = provides;
        apt.getPackageList().push_back(info);
    };
    add("a", "b", "");
    // The blank before the comma does not belong to the name, so c is found. The piece with a
    // version in brackets selects nothing.
    add("b", "c , x (>= 2)", "gui");
    add("c", "a", "");           // cycle back to a
    add("d", "e,f", "gui, gui"); // two pieces name gui
    add("e", "", "");
    add("gui", "", "other");
    add("f", "", " gui"); // a blank away from a comma stays part of the piece
    add("a", "e", "");    // a second "a" is never the one found

    // Compares addresses, because the two entries called "a" could not be told apart by name.
    EXPECT_EQ(&*apt.findPackage("a"), &apt.getPackageList().front());
    EXPECT_EQ(apt.findPackage("zz"), apt.getPackageList().end());
    // The package of that name comes first, then those providing it, in list order. d appears
    // twice for its two pieces, and f is missing because its piece begins with a blank.
    EXPECT_EQ(Names(apt.findAllPackages("gui")), (std::vector<std::string>{"gui", "b", "d", "d"}));
    EXPECT_EQ(Names(apt.findAllPackages("other")), (std::vector<std::string>{"gui"}));
    EXPECT_TRUE(apt.findAllPackages("x").empty());

    apt.getPackageList().front().selected = true;
    apt.checkDependencies();
    // a leads to b, b to c, and c back to a, where it ends. e stays unselected because only d and
    // the second "a" ask for it.
    EXPECT_EQ(Selected(apt), (std::vector<std::string>{"a", "b", "c"}));
}

// Guards against a walk whose call depth grows with the chain: one nested call per package would
// go 100000 deep here.
TEST(CAptUpdate, LongDependencyChainIsClosed) {
    vxtest::TempDir cache;
    CAptUpdate apt(CAptConfig{"http://127.0.0.1:1/osx/apt", "stable", "main", "i386", cache.Path()},
                   CTestRepository::Options());
    const int count = 100000;
    for (int i = 0; i < count; ++i) {
        CPackageInfo info;
        info.package = "p" + std::to_string(i);
        // Each package needs the next one: p0 needs p1, and so on. The last, p99999, names
        // p100000, which is not in the list and must simply be ignored.
        info.depends = "p" + std::to_string(i + 1);
        apt.getPackageList().push_back(info);
    }
    apt.getPackageList().front().selected = true;
    apt.checkDependencies();
    // The last package can be reached only through all those before it, so checking it alone
    // covers the chain.
    EXPECT_TRUE(apt.getPackageList().back().selected);
}
