// The game program's text files: opening by the name rule, the program's own handles, lines,
// sections and the whole-file buffer, in a generated game directory.
#include "tests/server/builtins_harness.h"

#include "core/files.h"
#include "core/sys.h"
#include "tests/support/engine.h"
#include "tests/support/support.h"
#include "tools/lib/pak.h"

#include <cstring>

namespace {

// Each function wraps one builtin: a test fills a, b, c and n1, runs the function, then reads a
// number from rf or a string from rs. sectionvalue_of_substring passes RET straight on as the
// section name, so the name is still the result of substring while sectionvalue runs.
const char* kFileProgram = R"(
.global string a
.global string b
.global string c
.global float n1
.global float rf
.global string rs
.func fopen_of
    CALL fopen, a, n1
    STORE_F RET, rf
.end
.func fclose_of
    CALL fclose, n1
.end
.func fgets_of
    CALL fgets, n1
    STORE_S RET, rs
.end
.func fputs_of
    CALL fputs, n1, a, b
.end
.func sectionvalue_of
    CALL sectionvalue, a, b, c
    STORE_S RET, rs
.end
.func sectionvalue_of_substring
    CALL substring, b, #0, #5
    CALL sectionvalue, a, RET, c
    STORE_S RET, rs
.end
.func loadtextfile_of
    CALL loadtextfile, a
    STORE_F RET, rf
.end
.func findinfile_of
    CALL findinfile, a
    STORE_S RET, rs
.end
)";

// Both sections hold k with different values and just the first holds other, so a search that
// strays into the wrong section gives a visibly wrong answer. The second section ends its lines
// with \r\n to show that the carriage return does not stick to a word.
const char* kSections = "[One]\n k 1\n other 3\n[EndSection]\n[Two]\r\n k 2\r\n[EndSection]\n";

// Counts the handles from 1 to MAX_FILE_HANDLES - 1 whose owner is the game program. Files the
// engine holds itself, such as the pack, are left out, so 0 means the program leaked nothing.
int ProgramHandlesOpen()
{
    int open = 0;
    for (int h = 1; h < MAX_FILE_HANDLES; h++) open += System_FileHandleOwner(h) == FileOwner::GameProgram;
    return open;
}

class BuiltinsFiles : public BuiltinsTest {
protected:
    GameTree tree;

    void SetUp() override
    {
        // The loose file and the pack must be on disk before TestEngine_FileSystem is given the
        // directory. LoadBody comes last because BuiltinsTest::SetUp zeroes the client slots,
        // which would wipe the edicts LoadBody puts in them.
        tree.write("marvolen/sections.txt", std::string(kSections));
        gen::PakWriter pak;
        std::string packed = "[P] key packed [EndSection]";
        pak.add("packed.txt", gen::Bytes(packed.begin(), packed.end()));
        tree.write("kv1/pak0.pak", pak.build());
        TestEngine_FileSystem(tree.base());
        BuiltinsTest::SetUp();
        LoadBody(kFileProgram);
    }
    void TearDown() override
    {
        // The program's files are closed while the file system is still up; it is shut down last,
        // in the reverse order of SetUp.
        PF_CloseProgramFiles();
        BuiltinsTest::TearDown();
        COM_ShutdownFileSystem();
    }
    void SetS(const char* global, const std::string& text)
    {
        texts_.push_back(text);
        SetI(global, PR_NewZoneString(texts_.back().c_str()));
    }
    // Gives the handle, which is above 0, or -1 when the open is refused. Mode 0 reads, 1 appends
    // and 2 empties the file before writing.
    float Open(const std::string& name, float mode)
    {
        SetS("a", name);
        SetF("n1", mode);
        Run("fopen_of");
        return F("rf");
    }
    // null_string reports whether fgets gave string 0. That happens both for an empty line and at
    // the end of the file, so it cannot tell the two apart.
    std::string Gets(float handle, bool* null_string = nullptr)
    {
        SetF("n1", handle);
        Run("fgets_of");
        if (null_string) *null_string = I("rs") == 0;
        return Str("rs");
    }
    void Puts(float handle, const std::string& a, const std::string& b)
    {
        SetS("a", a);
        SetS("b", b);
        SetF("n1", handle);
        Run("fputs_of");
    }
    void Close(float handle)
    {
        SetF("n1", handle);
        Run("fclose_of");
    }
    std::string Section(const std::string& file, const std::string& section, const std::string& key)
    {
        SetS("a", file);
        SetS("b", section);
        SetS("c", key);
        Run("sectionvalue_of");
        return Str("rs");
    }
    // Takes the first search path entry that is a pack, passing over plain directories; -1 means
    // no pack was mounted.
    int PackHandle() const
    {
        for (SearchPath* s = COM_SearchList; s; s = s->next) {
            if (s->pack) return s->pack->handle;
        }
        return -1;
    }
    std::vector<std::string> texts_;
};

TEST_F(BuiltinsFiles, NameRuleRefusesNamesOutsideTheGameDirectory)
{
    tree.write("outside.txt", std::string("secret"));
    for (const char* name : {"", "/etc/passwd", "\\x", "C:x", "a/../b", "..", "../outside.txt", "sub\\..\\..\\x"}) {
        for (float mode : {0.0f, 1.0f, 2.0f}) EXPECT_EQ(Open(name, mode), -1) << name << " mode " << mode;
    }
    EXPECT_EQ(Open("missing/dir/x.txt", 2), -1);  // cannot be created: refused, not fatal
    EXPECT_EQ(Open("missing.txt", 0), -1);
    EXPECT_EQ(Open("pak0.pak", 2), -1);  // the game's own packs stay whole
    // No such file exists and append would otherwise create it, so the refusal rests on the
    // extension, whatever its case.
    EXPECT_EQ(Open("mine.UPAK", 1), -1);
    EXPECT_EQ(ProgramHandlesOpen(), 0);
    // Mode 2 empties a file it opens, so the intact first four bytes show that the refusal came
    // before the pack was touched.
    EXPECT_EQ(tree.read("kv1/pak0.pak").substr(0, 4), "PACK");
}

TEST_F(BuiltinsFiles, AppendKeepsTheOldTextAndWriteEmpties)
{
    tree.write("marvolen/log.txt", std::string("old\n"));
    float h = Open("log.txt", 1);
    ASSERT_GT(h, 0);
    Puts(h, "new", "er");
    // Two empty strings add nothing, not even a line feed: the line ends only where the program
    // writes one.
    Puts(h, "", "");
    Puts(h, "\n", "");
    Close(h);
    EXPECT_EQ(tree.read("marvolen/log.txt"), "old\nnewer\n");
    h = Open("fresh.txt", 1);
    ASSERT_GT(h, 0);
    Puts(h, "made", "");
    Close(h);
    EXPECT_EQ(tree.read("marvolen/fresh.txt"), "made");
    h = Open("log.txt", 2);
    ASSERT_GT(h, 0);
    Puts(h, "only", "");
    Close(h);
    EXPECT_EQ(tree.read("marvolen/log.txt"), "only");
    // A fresh install holds only the data folder: writing or appending makes the game directory.
    for (float mode : {1.0f, 2.0f}) {
        // Each mode gets its own missing directory, fresh1 or fresh2. The old path is put back
        // before ASSERT_GT, which can leave the test early and would otherwise leave the changed
        // path behind.
        const std::string saved = COM_GameDirectory;
        snprintf(COM_GameDirectory, sizeof(COM_GameDirectory), "%s/fresh%d", tree.base().c_str(), static_cast<int>(mode));
        h = Open("first.txt", mode);
        strcpy(COM_GameDirectory, saved.c_str());
        ASSERT_GT(h, 0) << mode;
        Puts(h, "first", "");
        Close(h);
        EXPECT_EQ(tree.read("fresh" + std::to_string(static_cast<int>(mode)) + "/first.txt"), "first");
    }
    tree.write("marvolen/sub/deep.txt", std::string(""));
    // A subdirectory that already exists is accepted, unlike missing/dir in the name rule test.
    h = Open("sub/deep.txt", 2);
    EXPECT_GT(h, 0);
    Close(h);
    EXPECT_EQ(ProgramHandlesOpen(), 0);
}

TEST_F(BuiltinsFiles, LinesEndAtLineFeedsAndLongLinesAreCut)
{
    tree.write("marvolen/lines.txt", "a\r\nb\n" + std::string(300, 'x') + "\nnext\n\nlast");
    float h = Open("lines.txt", 0);
    ASSERT_GT(h, 0);
    bool null_string = false;
    EXPECT_EQ(Gets(h), "a");
    EXPECT_EQ(Gets(h), "b");
    // Of the 300 characters the first 127 are returned and the other 173 are dropped, so the
    // following read starts at next and not in the middle of the long line.
    EXPECT_EQ(Gets(h), std::string(127, 'x'));
    EXPECT_EQ(Gets(h), "next");
    Gets(h, &null_string);
    EXPECT_TRUE(null_string);  // an empty line
    EXPECT_EQ(Gets(h), "last");
    Gets(h, &null_string);
    EXPECT_TRUE(null_string);  // the end
    Close(h);
}

TEST_F(BuiltinsFiles, RunningOutOfHandlesFailsAndAReloadClosesThem)
{
    tree.write("marvolen/many.txt", std::string("m"));
    int opened = 0;
    float last = 0;
    // 300 opens without a close are more than the handle table takes, so the last one must give
    // -1. The exact count is left open because the engine holds handles too, such as the pack's.
    for (int i = 0; i < 300; i++) {
        last = Open("many.txt", 0);
        if (last > 0) opened++;
    }
    EXPECT_EQ(last, -1);
    EXPECT_GT(opened, 200);
    EXPECT_EQ(ProgramHandlesOpen(), opened);
    LoadBody(kFileProgram);  // the next level's program
    EXPECT_EQ(ProgramHandlesOpen(), 0);
    // Opening works again after the reload, so the slots were really given back.
    EXPECT_GT(Open("many.txt", 0), 0);
}

TEST_F(BuiltinsFiles, HandlesTheProgramDidNotOpenAreLeftAlone)
{
    int pack = PackHandle();
    ASSERT_GT(pack, 0);
    std::string before = tree.read("kv1/pak0.pak");
    // The last value matters most: the pack's handle is open and valid but belongs to the engine,
    // so reading, writing and closing must all check the owner and not just the range. 1.5 is no
    // whole handle number.
    for (float h : {0.0f, 256.0f, 999.0f, -1.0f, 1.5f, static_cast<float>(pack)}) {
        bool null_string = false;
        Gets(h, &null_string);
        EXPECT_TRUE(null_string) << h;
        Puts(h, "junk", "junk");
        Close(h);
    }
    EXPECT_TRUE(System_FileHandleValid(pack));
    EXPECT_EQ(tree.read("kv1/pak0.pak"), before);
    float mine = Open("sections.txt", 0);
    Close(mine);
    bool null_string = false;
    Gets(mine, &null_string);  // closed already
    EXPECT_TRUE(null_string);
}

TEST_F(BuiltinsFiles, SectionValues)
{
    tree.write("marvolen/long.txt", "[L] key " + std::string(200, 'w') + " [EndSection]");
    tree.write("marvolen/empty.txt", std::string(" \n "));
    // Names match in any case. A key absent from a section that was found gives error, as do a
    // missing file and a refused name, while an unknown section gives the last word of the file. A
    // value is cut to 127 characters, and a file without words gives an empty string.
    struct Case {
        const char* file;
        const char* section;
        const char* key;
        std::string value;
    } cases[] = {
        {"sections.txt", "[Two]", "k", "2"},
        {"sections.txt", "[one]", "K", "1"},
        {"sections.txt", "[Two]", "other", "error"},
        {"sections.txt", "[None]", "k", "[EndSection]"},  // the last word read
        {"missing.txt", "[Two]", "k", "error"},
        {"../etc/passwd", "root", "x", "error"},
        {"/etc/passwd", "root", "x", "error"},
        {"packed.txt", "[P]", "key", "packed"},
        {"long.txt", "[L]", "key", std::string(127, 'w')},
        {"empty.txt", "[L]", "key", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Section(c.file, c.section, c.key), c.value) << c.file << " " << c.section;
    // A section name in the temporary string, where the words are read.
    SetS("a", "sections.txt");
    // The program takes 5 characters from position 0, which is all of [Two], so the answer must
    // equal the plain lookup's 2.
    SetS("b", "[Two]");
    SetS("c", "k");
    Run("sectionvalue_of_substring");
    EXPECT_EQ(Str("rs"), "2");
}

TEST_F(BuiltinsFiles, WholeFileBufferHoldsOnlyTheLastFile)
{
    // The load stops at 529,152 of the 600,000 bytes, so early at offset 100 is in the buffer and
    // beyond at 550,000 is not.
    std::string big(600000, 'b');
    big.replace(550000, 6, "beyond");
    big.replace(100, 5, "early");
    tree.write("marvolen/big.txt", big);
    tree.write("marvolen/small.txt", std::string("tiny file"));
    {
        ConsoleCapture console;
        SetS("a", "big.txt");
        Run("loadtextfile_of");
        EXPECT_EQ(F("rf"), 529152);
        EXPECT_EQ(console.text().substr(0, 9), "529152 : ");
        // The console gets the byte count and then just part of the text, far less than was
        // loaded.
        EXPECT_LT(console.text().size(), 16384u);
    }
    {
        ConsoleCapture console;
        SetS("a", "early");
        Run("findinfile_of");
        // The result runs on from the match into the text after it; the console line gives the
        // searched word's length, 5, and the match's offset, 100.
        EXPECT_EQ(Str("rs").substr(0, 8), "earlybbb");
        EXPECT_TRUE(console.contains("early, 5 \n"));
        EXPECT_TRUE(console.contains("Lo he encontrado?.. 100 - "));
        SetS("a", "beyond");  // past the 529,152 bytes read
        Run("findinfile_of");
        EXPECT_EQ(I("rs"), 0);
    }
    ConsoleCapture console;
    SetS("a", "small.txt");
    Run("loadtextfile_of");
    // The nine bytes of the small file replace the big one, so whatever lay beyond them must no
    // longer be found.
    EXPECT_EQ(F("rf"), 9);
    EXPECT_TRUE(console.contains("9 : tiny file\n"));
    SetS("a", "early");  // was in the earlier, longer file only
    Run("findinfile_of");
    EXPECT_EQ(I("rs"), 0);
    SetS("a", "file");
    Run("findinfile_of");
    EXPECT_EQ(Str("rs"), "file");
    // A missing file and a refused name both give 0 bytes.
    SetS("a", "missing.txt");
    Run("loadtextfile_of");
    EXPECT_EQ(F("rf"), 0);
    SetS("a", "../small.txt");
    Run("loadtextfile_of");
    EXPECT_EQ(F("rf"), 0);
}

}  // namespace
