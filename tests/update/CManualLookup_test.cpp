/*
 * Each test lays out a manual directory with index files named manuals.txt and asks for the manual
 * of one product in one language. An index line gives a file, its language and then the products
 * it covers. The answer is a full path below the manual directory, or an empty string when nothing
 * fits or the file lies outside.
 */
#include "support/TempDir.h"
#include "update/CManualLookup.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>

namespace fs = std::filesystem;

namespace {

// A manual directory with these files (path -> content) below it; every ".pdf" named in
// the table exists unless it says "missing".
std::string Lookup(const vxtest::TempDir& dir, const std::map<std::string, std::string>& files,
                   const std::string& product, const std::string& language) {
    // Each call starts from an empty tree, and the tree stays in place afterwards, so a test can
    // add to it or ask again.
    fs::remove_all(dir.File("manuals"));
    for (const auto& file : files) {
        fs::create_directories(fs::path(dir.File("manuals/" + file.first)).parent_path());
        dir.Write("manuals/" + file.first, file.second);
    }
    return CManualLookup(dir.File("manuals")).GetManualForProduct(product, language);
}

} // namespace

TEST(CManualLookup, LanguagePrecedenceTable) {
    vxtest::TempDir dir;
    // Results come back with links resolved, so the expected prefix has to be resolved too.
    const std::string manuals = fs::canonical(dir.Path()).string() + "/manuals/";
    struct Case {
        const char* name;
        std::string index; // manuals.txt at the top
        const char* product;
        const char* language;
        const char* expected; // below the manual directory, or "" for none
    };
    // A line in the asked language replaces the manual held so far, while an English line only
    // fills a gap. With de asked, "missing file clears" runs so: de.pdf is held, missing.pdf does
    // not exist and clears it, then en.pdf fills in.
    const Case cases[] = {
        {"English, then the language", "en.pdf en P\nde.pdf de P\n", "P", "de", "de.pdf"},
        {"the language, then English", "de.pdf de P\nen.pdf en P\n", "P", "de", "de.pdf"},
        {"English only", "en.pdf en Q P\n", "P", "de", "en.pdf"},
        {"a third language only", "fr.pdf fr P\n", "P", "de", ""},
        {"English asked: the last one wins", "en.pdf en P\nen2.pdf en P\n", "P", "en", "en2.pdf"},
        {"last one in the language wins", "de.pdf de P\nde2.pdf de P\n", "P", "de", "de2.pdf"},
        {"missing file clears, English fills", "de.pdf de P\nmissing.pdf de P\nen.pdf en P\n", "P", "de",
         "en.pdf"},
        {"exact comparisons", "de.pdf DE P\nen.pdf en p\n", "P", "de", ""},
        {"short lines contribute nothing", "en.pdf en\nde.pdf\n", "P", "en", ""},
        {"product elsewhere on the line", "de.pdf de A B P C\n", "P", "de", "de.pdf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, std::string> files{{"manuals.txt", c.index}};
        // missing.pdf is left out on purpose of the table; every other name in it exists.
        for (const char* pdf : {"en.pdf", "en2.pdf", "de.pdf", "de2.pdf", "fr.pdf"})
            files[pdf] = pdf;
        std::string expected = *c.expected ? manuals + c.expected : "";
        EXPECT_EQ(Lookup(dir, files, c.product, c.language), expected);
    }
}

TEST(CManualLookup, PathsResolveInsideTheManualDirectoryOnly) {
    vxtest::TempDir dir;
    dir.Write("secret.pdf", "secret");
    const std::string manuals = fs::canonical(dir.Path()).string() + "/manuals/";

    // Each index resolves relative to its own folder, however deep.
    EXPECT_EQ(Lookup(dir,
                     {{"a/b/manuals.txt", "doc/m.pdf en P\n"},
                      {"a/b/doc/m.pdf", "m"},
                      {"c/manuals.txt", "m.pdf en Q\n"},
                      {"c/m.pdf", "m"}},
                     "P", "en"),
              manuals + "a/b/doc/m.pdf");
    EXPECT_EQ(CManualLookup(dir.File("manuals")).GetManualForProduct("Q", "en"), manuals + "c/m.pdf");

    // The last name leads back to a file that does exist inside the directory, and it is refused
    // all the same.
    for (const std::string& name : {std::string("../secret.pdf"), std::string("sub/../../secret.pdf"),
                                    dir.File("secret.pdf"), std::string("../manuals/m.pdf")}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Lookup(dir, {{"manuals.txt", name + " en P\n"}, {"m.pdf", "m"}, {"sub/x", "x"}}, "P", "en"),
                  "");
    }
    // A link inside that points out leads nowhere; a folder link (here a loop) is not walked.
    Lookup(dir, {{"manuals.txt", "link.pdf en P\nm.pdf en Q\n"}, {"m.pdf", "m"}}, "P", "en");
    // The links come after Lookup because it deletes the old tree and can write only plain files;
    // its own result is ignored here.
    fs::create_symlink(dir.File("secret.pdf"), dir.File("manuals/link.pdf"));
    fs::create_directory_symlink(".", dir.File("manuals/loop"));
    EXPECT_EQ(CManualLookup(dir.File("manuals")).GetManualForProduct("P", "en"), "");
    EXPECT_EQ(CManualLookup(dir.File("manuals")).GetManualForProduct("Q", "en"), manuals + "m.pdf");
    EXPECT_EQ(CManualLookup(dir.File("missing")).GetManualForProduct("P", "en"), "");
}
