/*
 * Runs the file system inside the test process and checks how names are found, packs opened, files
 * loaded and written, and folder files mirrored. A test usually lays out files in a temporary
 * tree, calls Start to build the search path over them, then loads by name and compares the text.
 * Several tests change the disk after Start, to tell what is read at load time from what was
 * remembered. Fatal errors arrive as exceptions that FatalText turns into text, and console
 * messages are caught by a ConsoleCapture that must exist before the call that prints.
 */
#include "tests/core/files_test.h"

#include "core/common.h"
#include "core/files.h"
#include "core/sys.h"
#include "core/zone.h"

#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string PathListing()
{
    // Console text is collected while this object lives, so it is made before the listing is
    // printed.
    ConsoleCapture capture;
    COM_PrintSearchPath_f();
    return capture.text();
}

}  // namespace

// ---- Search path

using FileSystem = FileSystemTest;

TEST_F(FileSystem, LaterEntriesWinAndPathListsSearchOrder)
{
    WritePack("kv1/pak0.pak", {{"a.txt", "0"}});
    WritePack("kv1/pak1.pak", {{"a.txt", "1"}, {"b.txt", "b"}});
    tree.write("marvolen/a.txt", "m");
    Start();

    EXPECT_EQ(Load("a.txt"), "m");
    // Removing the winning file without a new Start uncovers the copy in pak1.pak, so folders are
    // looked up at load time. The "0" in pak0.pak stays hidden behind it.
    fs::remove(tree.game("marvolen") + "/a.txt");
    EXPECT_EQ(Load("a.txt"), "1");

    const std::string base = tree.base();
    EXPECT_EQ(PathListing(), "Current search path:\n" + base + "/marvolen\n" + base + "/kv1/pak1.pak (2 files)\n" +
                                 base + "/kv1/pak0.pak (1 files)\n" + base + "/kv1\n");
    EXPECT_STREQ(COM_GameDirectory, (base + "/marvolen").c_str());
}

TEST_F(FileSystem, GameOptionComesFirstAndBecomesTheGameDirectory)
{
    tree.write("kv1/a.txt", "kv1");
    tree.write("marvolen/a.txt", "marvolen");
    tree.write("mod/a.txt", "mod");
    Start({"-game", "mod"});
    // All three folders hold a.txt, so the text tells which one was searched first.
    EXPECT_EQ(Load("a.txt"), "mod");
    EXPECT_STREQ(COM_GameDirectory, (tree.base() + "/mod").c_str());
    EXPECT_STREQ(COM_GameName, "mod");
}

TEST_F(FileSystem, PathOptionReplacesTheListAndKnowsPacksByTheLastExtension)
{
    tree.write("kv1/only-kv1.txt", "kv1");
    // The dots in "j.doe" and "dir.v2" are traps: taking the extension from the first dot would
    // read "doe/p.pak" and miss the pack.
    WritePack("j.doe/p.pak", {{"a.txt", "pack"}, {"b.txt", "pack"}});
    tree.write("dir.v2/a.txt", "folder");
    Start({"-path", tree.base() + "/j.doe/p.pak", tree.base() + "/dir.v2", "-other"});

    // The path given last is searched first, so the folder hides the pack's a.txt, while b.txt
    // still falls through to the pack.
    EXPECT_EQ(Load("a.txt"), "folder");
    EXPECT_EQ(Load("b.txt"), "pack");
    EXPECT_EQ(Load("only-kv1.txt"), "<missing>");
    // The game directory stays marvolen even though the replaced list does not contain it.
    EXPECT_STREQ(COM_GameDirectory, (tree.base() + "/marvolen").c_str());

    // A "-path" pack that cannot be opened ends the program.
    std::string missing = tree.base() + "/missing.pak";
    EXPECT_EQ(FatalText([&] { Start({"-path", missing}); }), "Couldn't load packfile: " + missing);
}

TEST_F(FileSystem, PackOrderFollowsSortedNamesNotCreationOrder)
{
    // The same packs are written in both orders, so a result that depended on the order the folder
    // hands out its entries could differ between the passes.
    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed);
        GameTree fresh;
        std::vector<std::string> names = {"pak1.pak", "PAK2.PAK", "pak10.pak", "extra.upak"};
        if (reversed) std::reverse(names.begin(), names.end());
        for (const std::string& name : names) {
            gen::PakWriter writer;
            // Every pack holds x.txt with its own name as content, so loading it names the pack
            // that wins.
            writer.add("x.txt", gen::ToBytes(name));
            writer.add(name + ".txt", gen::ToBytes(name));
            fresh.write("kv1/" + name, writer.build());
        }
        // Opening this file as a pack would be fatal, so a Start that returns already shows it was
        // passed over.
        fresh.write("kv1/.hidden.pak", "not a pack at all");
        Start({}, fresh.base());
        // "*.upak" packs come after every "*.pak"; among the packs, sorted ignoring case.
        EXPECT_EQ(Load("x.txt"), "extra.upak");
        std::string listing = PathListing();
        size_t p1 = listing.find("/pak1.pak"), p10 = listing.find("/pak10.pak"), p2 = listing.find("/PAK2.PAK");
        ASSERT_NE(p2, std::string::npos);
        // Names compare character by character, not by number: '.' sorts before '0', and "pak10"
        // before "pak2", giving pak1, pak10, PAK2. Later packs are searched first, so the listing
        // shows them the other way round.
        EXPECT_LT(p2, p10);
        EXPECT_LT(p10, p1);
        EXPECT_EQ(listing.find(".hidden"), std::string::npos);
        // The tree of this pass is deleted at the end of the loop body, so the file system over it
        // is shut down first.
        COM_ShutdownFileSystem();
    }
}

TEST_F(FileSystem, NameRules)
{
    WritePack("kv1/pak0.pak", {{"a.txt", "pack"}, {"sub/p.txt", "packsub"}});
    tree.write("kv1/maps/start.bsp", "bsp");
    // This file really exists one level above kv1, so "<missing>" for the climbing names means
    // they were refused and not merely absent.
    tree.write("outside.txt", "outside");
    Start();
    const std::string absolute = tree.base() + "/outside.txt";

    struct Case {
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {"a.txt", "pack"},
        {"A.TXT", "<missing>"},            // pack names match exactly
        {"sub\\p.txt", "packsub"},         // '\' is read as '/'
        {"maps/start.bsp", "bsp"},
        {"Maps/Start.BSP", "bsp"},          // folders forgive case, one component at a time
        {"maps\\START.bsp", "bsp"},
        {"maps", "<missing>"},              // a folder is not a file
        {"maps/", "<missing>"},
        {"../outside.txt", "<missing>"},    // names never leave the game folders
        {"maps/../../outside.txt", "<missing>"},
        {"..\\outside.txt", "<missing>"},
        {absolute.c_str(), "<missing>"},
        {"c:outside.txt", "<missing>"},
        {"", "<missing>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Load(c.name), c.expected);
        // The existence check must agree with the loader on every name, refused ones included.
        EXPECT_EQ(COM_FileExists(c.name), strcmp(c.expected, "<missing>") ? 1 : 0);
    }
    // Starts at 0 so that the -1 below can only have been written by the failed open.
    int handle = 0;
    EXPECT_EQ(COM_OpenFileHandle("maps", &handle), -1);
    EXPECT_EQ(handle, -1);
    EXPECT_EQ(COM_LastFileSize, -1);
}

TEST_F(FileSystem, PathsThatDoNotFitAreRefusedNotCut)
{
    // A base folder so deep that ".../kv1/a.txt" takes 511 characters, the most a path holds:
    // "a.txtb" would be cut to "a.txt" by a copy that does not check.
    const size_t room = 511 - tree.base().size() - std::string("/kv1/a.txt").size();
    // Three folders are used because common file systems limit one name to 255 bytes. The 3 taken
    // off counts the slash before each folder, so a room of 481 gives a third name of 78 letters.
    const std::string first(200, 'd'), second(200, 'e'), third(room - 2 * 200 - 3, 'f');
    const std::string deep = first + "/" + second + "/" + third;
    tree.write(deep + "/kv1/a.txt", "found");
    Start({}, tree.base() + "/" + deep);
    ASSERT_EQ((tree.base() + "/" + deep + "/kv1/a.txt").size(), 511u);
    EXPECT_EQ(Load("a.txt"), "found");
    EXPECT_EQ(Load("a.txtb"), "<missing>");
    // The same overlong name in capitals also covers the lookup that forgives case, where a cut
    // name would match a.txt too.
    EXPECT_EQ(Load("A.TXTB"), "<missing>");
    EXPECT_EQ(COM_FileExists("a.txtb"), 0);
    // This name is too long by itself, before any folder is put in front of it.
    EXPECT_EQ(Load(std::string(600, 'n')), "<missing>");
}

TEST_F(FileSystem, ProgHackSkipsTheHeadForTheGameProgram)
{
    tree.write("kv1/progs.dat", "old");
    tree.write("marvolen/progs.dat", "new");
    tree.write("marvolen/other.dat", "head");
    Start({"-proghack"});
    // The marvolen folder is the head of the search path, so its newer copy is skipped and the one
    // in kv1 is found.
    EXPECT_EQ(Load("progs.dat"), "old");
    // Only the game program is treated this way; other names still come from the head.
    EXPECT_EQ(Load("other.dat"), "head");
    EXPECT_EQ(COM_FileExists("progs.dat"), 1);
}

TEST_F(FileSystem, StreamsAndHandlesStartAtTheData)
{
    // The second file is the one opened, because its data does not start where the pack's data
    // starts. A stream left at the wrong place would give other bytes.
    WritePack("kv1/pak0.pak", {{"first.txt", "11111"}, {"second.txt", "hello"}});
    Start();
    FILE* stream = nullptr;
    ASSERT_EQ(COM_OpenFileStream("second.txt", &stream), 5);
    ASSERT_NE(stream, nullptr);
    // One byte more than is read, zeroed, so the text is terminated for the comparison.
    char text[6] = {};
    EXPECT_EQ(fread(text, 1, 5, stream), 5u);
    EXPECT_STREQ(text, "hello");
    fclose(stream);

    // A pack's own handle is never closed by the callers' close.
    int handle = -1;
    ASSERT_EQ(COM_OpenFileHandle("second.txt", &handle), 5);
    COM_CloseFileHandle(handle);
    EXPECT_TRUE(System_FileHandleValid(handle));
    // Loading another file from the same pack shows that its handle is still usable, not just
    // still marked as open.
    EXPECT_EQ(Load("first.txt"), "11111");

    // Exactly one of the two outputs must be given; none and both are each fatal, with their own
    // message.
    EXPECT_EQ(FatalText([] { COM_FindFile("x", nullptr, nullptr); }), "COM_FindFile: neither handle or file set");
    EXPECT_EQ(FatalText([&] { COM_FindFile("x", &handle, &stream); }), "COM_FindFile: both handle and file set");
}

// ---- Pack directories

using PackFiles = FileSystemTest;

TEST_F(PackFiles, EntryLimit)
{
    gen::PakWriter full, over;
    for (int i = 0; i < 2049; i++) {
        std::string name = "f" + std::to_string(i);
        // full gets f0 to f2047, which is the limit of 2048 entries, and over gets one more.
        if (i < 2048) full.add(name, gen::ToBytes("x"));
        over.add(name, gen::ToBytes("x"));
    }
    // Both packs lie in the base folder, outside kv1, so Start does not meet them and the test
    // opens them itself.
    tree.write("full.pak", full.build());
    tree.write("over.pak", over.build());
    Start();
    std::string full_path = tree.base() + "/full.pak", over_path = tree.base() + "/over.pak";
    ConsoleCapture capture;
    PackFile* pack = COM_OpenPackFile(full_path.c_str());
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(pack->numfiles, 2048);
    EXPECT_TRUE(capture.contains("Added packfile " + full_path + " (2048 files)\n"));
    EXPECT_EQ(FatalText([&] { COM_OpenPackFile(over_path.c_str()); }), over_path + " has 2049 files");
    // A pack that is not there gives null here; it is the "-path" option that turns this into a
    // fatal error.
    EXPECT_EQ(COM_OpenPackFile((tree.base() + "/absent.pak").c_str()), nullptr);
}

TEST_F(PackFiles, DamagedDirectoriesAreFatalAndLeaveNoHandleOpen)
{
    gen::PakWriter writer;
    writer.add("a.txt", gen::ToBytes("aaaa"));
    writer.add("b.txt", gen::ToBytes("bbbb"));
    const gen::Bytes good = writer.build();
    const size_t directory = gen::GetU32(good, 4);
    // Damage goes into the second entry, so a check that looked only at the first would let it
    // through.
    const size_t entry1 = directory + gen::kPakEntrySize;

    struct Case {
        const char* what;
        std::function<void(gen::Bytes&)> damage;
        const char* message;
    };
    const Case cases[] = {
        {"bad magic", [](gen::Bytes& d) { gen::SetBytes(d, 0, "KCAP"); }, " is not a packfile"},
        {"shorter than a header", [](gen::Bytes& d) { d = gen::Truncated(d, 8); }, " is not a packfile"},
        {"negative directory length", [](gen::Bytes& d) { gen::SetI32(d, 8, -64); }, " has a bad directory"},
        {"negative directory offset", [](gen::Bytes& d) { gen::SetI32(d, 4, -12); }, " has a bad directory"},
        {"directory past the end", [&](gen::Bytes& d) { gen::SetI32(d, 4, static_cast<int>(d.size())); }, " has a bad directory"},
        {"directory cut short", [&](gen::Bytes& d) { d = gen::Truncated(d, d.size() - 10); }, " has a bad directory"},
        {"negative entry length", [&](gen::Bytes& d) { gen::SetI32(d, entry1 + 60, -1); }, " has a bad directory"},
        {"negative entry position", [&](gen::Bytes& d) { gen::SetI32(d, entry1 + 56, -4); }, " has a bad directory"},
        {"entry past the end", [&](gen::Bytes& d) { gen::SetI32(d, entry1 + 60, static_cast<int>(d.size())); }, " has a bad directory"},
        {"position and length overflow", [&](gen::Bytes& d) {
             // Each value is 2147483392. Added in 32 bits they wrap to -512, which would pass a
             // plain "position plus length is within the file" test.
             gen::SetI32(d, entry1 + 56, 0x7fffff00);
             gen::SetI32(d, entry1 + 60, 0x7fffff00);
         }, " has a bad directory"},
        {"unterminated name", [&](gen::Bytes& d) { gen::SetBytes(d, entry1, std::string(56, 'n')); }, " has a bad directory"},
    };
    Start();
    // If a failed open left its handle in use, the next free one would change, so this number is
    // compared after every case.
    const int free_before = System_FindFreeHandle();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case damages a fresh copy, so no damage carries over to the next.
        gen::Bytes bytes = good;
        c.damage(bytes);
        tree.write("bad.pak", bytes);
        std::string path = tree.base() + "/bad.pak";
        EXPECT_EQ(FatalText([&] { COM_OpenPackFile(path.c_str()); }), path + c.message);
        EXPECT_EQ(System_FindFreeHandle(), free_before);
    }

    // The same damage met while building the search path is just as fatal.
    gen::Bytes bytes = good;
    gen::SetI32(bytes, entry1 + 60, -1);
    tree.write("kv1/pak0.pak", bytes);
    // Here the error is raised from inside Start, and the message carries the full path of the
    // pack found in the game folder.
    EXPECT_EQ(FatalText([&] { Start(); }), tree.base() + "/kv1/pak0.pak has a bad directory");
}

TEST_F(PackFiles, LongestNameIsKeptWhole)
{
    // 55 letters and the closing zero exactly fill the 56 bytes of the name field.
    std::string name(55, 'n');
    WritePack("kv1/pak0.pak", {{name, "long"}});
    Start();
    EXPECT_EQ(Load(name), "long");
}

// ---- Loading whole files

using FileLoad = FileSystemTest;

TEST_F(FileLoad, EveryTargetEndsTheDataWithAZero)
{
    const std::string content(100, 'q');
    tree.write("kv1/folder.bin", content);
    WritePack("kv1/pak0.pak", {{"packed.bin", content}});
    Start();

    for (const char* name : {"folder.bin", "packed.bin"}) {
        SCOPED_TRACE(name);
        CacheOwner owner{};
        // Room for the 100 bytes of content and the zero after them.
        unsigned char exact[101];
        // One byte short: the content would fit, but not its closing zero.
        unsigned char small[100];
        struct Target {
            const char* what;
            std::function<unsigned char*()> load;
        };
        const Target targets[] = {
            {"zone", [&] { return COM_LoadFileToZone(name); }},
            {"hunk", [&] { return COM_LoadFileToHunk(name); }},
            {"temp", [&] { return COM_LoadFileToTemp(name); }},
            {"cache", [&] { return COM_LoadFileToCache(name, &owner); }},
            {"buffer", [&] { return COM_LoadFileToBuffer(name, exact, sizeof(exact)); }},
            {"small buffer", [&] { return COM_LoadFileToBuffer(name, small, sizeof(small)); }},
            {"by number", [&] { return COM_LoadFile(name, LOAD_HUNK); }},
        };
        for (const Target& target : targets) {
            SCOPED_TRACE(target.what);
            // Filled with 0xff so that the zero found at data[100] must have been written by the
            // load.
            memset(exact, 0xff, sizeof(exact));
            unsigned char* data = target.load();
            ASSERT_NE(data, nullptr);
            EXPECT_EQ(COM_LastFileSize, 100);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 100), content);
            EXPECT_EQ(data[100], 0);
            if (!strcmp(target.what, "buffer")) {
                EXPECT_EQ(data, exact);
            }
            if (!strcmp(target.what, "small buffer")) {
                // A buffer that is too small is not used at all; the data comes back in memory
                // outside it.
                EXPECT_TRUE(data < small || data >= small + sizeof(small));
            }
            // The zone block is given back by hand. Hunk memory is left for the next arena reset,
            // and the cache block is freed through its owner after the loop.
            if (!strcmp(target.what, "zone")) Z_Free(data);
        }
        // The cached copy has to survive the loads that ran after it.
        EXPECT_EQ(Cache_GetData(&owner) != nullptr, true);
        Cache_Free(&owner);
    }
    EXPECT_EQ(COM_LoadFileToHunk("absent.bin"), nullptr);
    // 7 is not one of the known load targets, and an unknown one is fatal even though the file
    // exists.
    EXPECT_EQ(FatalText([] { COM_LoadFile("folder.bin", 7); }), "COM_LoadFile: bad usehunk");
}

TEST_F(FileLoad, ShortReadGivesNothingAndTakesNothing)
{
    // big.bin alone takes 4000 bytes, so once the pack is cut to 2000 it cannot be whole, wherever
    // it lies in the pack.
    WritePack("kv1/pak0.pak", {{"a.txt", "ignored"}, {"big.bin", std::string(4000, 'b')}});
    Start();
    // The pack shrinks after its directory was read.
    ASSERT_EQ(truncate((tree.game() + "/pak0.pak").c_str(), 2000), 0);

    ConsoleCapture capture;
    // A failed load must hand its hunk memory back, so the mark is compared with this value
    // afterwards.
    const int low = Hunk_GetLowMark();
    EXPECT_EQ(COM_LoadFileToHunk("big.bin"), nullptr);
    EXPECT_EQ(Hunk_GetLowMark(), low);
    CacheOwner owner{};
    EXPECT_EQ(COM_LoadFileToCache("big.bin", &owner), nullptr);
    // The owner must stay empty, or a later lookup would take a half-read file for a good one.
    EXPECT_EQ(Cache_GetData(&owner), nullptr);
    EXPECT_EQ(COM_LoadFileToZone("big.bin"), nullptr);
    // Run straight after the failed zone load, to catch a heap left in a bad state by it.
    Z_CheckHeap();
    EXPECT_TRUE(capture.contains("COM_LoadFile: short read on big.bin\n"));
}

// ---- Writing

using FileWrite = FileSystemTest;

TEST_F(FileWrite, MakesFoldersAndRefusesUnsafeNames)
{
    Start();
    // Neither sub nor sub/dir exists yet, so the write has to make both.
    ASSERT_TRUE(COM_WriteFile("sub/dir/f.txt", "hello", 5));
    EXPECT_EQ(tree.read("marvolen/sub/dir/f.txt"), "hello");
    ASSERT_TRUE(COM_WriteFile("sub/dir/f.txt", "again", 5));
    EXPECT_EQ(tree.read("marvolen/sub/dir/f.txt"), "again");
    ASSERT_TRUE(COM_WriteFile("sub\\g.txt", "g", 1));
    EXPECT_EQ(tree.read("marvolen/sub/g.txt"), "g");

    // This folder exists and can be written to, so a write to the absolute name would succeed if
    // it were not refused.
    TempDir elsewhere;
    const std::string absolute = elsewhere.path() + "/f.txt";
    for (const char* name : {"../f.txt", "sub/../../f.txt", "..\\f.txt", absolute.c_str(), "c:f.txt", ""}) {
        SCOPED_TRACE(name);
        ConsoleCapture capture;
        EXPECT_FALSE(COM_WriteFile(name, "x", 1));
        EXPECT_TRUE(capture.contains(std::string("COM_WriteFile: refusing unsafe path ") + name + "\n"));
    }
    // "../f.txt" taken from marvolen would land here, in the base folder.
    EXPECT_FALSE(tree.exists("f.txt"));
    EXPECT_FALSE(elsewhere.exists("f.txt"));
    // Nothing but the files written is left in the game folder.
    int entries = 0;
    for (const auto& entry : fs::recursive_directory_iterator(tree.game("marvolen"))) entries += entry.is_regular_file();
    // The two are sub/dir/f.txt and sub/g.txt. A temporary file left by the rewrite would make it
    // three.
    EXPECT_EQ(entries, 2);
}

TEST_F(FileWrite, ReplacingKeepsTheOldFileUntilTheNewOneIsWhole)
{
    const std::string path = tree.base() + "/config.cfg";
    tree.write("config.cfg", "old");
    // The replacement is a new file, so its permissions have to be carried over from the old one.
    // Owner-only access is set here to make a loss show up.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);

    ReplaceFile file;
    ASSERT_TRUE(COM_BeginReplaceFile(path.c_str(), &file));
    // The text goes to a temporary file; until the replacement is finished, readers of the real
    // name still get the old content.
    fputs("half", file.stream);
    EXPECT_EQ(tree.read("config.cfg"), "old");
    // Abandoning ends the replacement without touching the file at the real name.
    COM_AbandonReplaceFile(&file);
    EXPECT_EQ(tree.read("config.cfg"), "old");

    ASSERT_TRUE(COM_ReplaceFileContents(path.c_str(), "new", 3));
    EXPECT_EQ(tree.read("config.cfg"), "new");
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    // A folder in the way: the write fails, and no temporary file is left behind.
    tree.mkdir("taken");
    ConsoleCapture capture;
    EXPECT_FALSE(COM_ReplaceFileContents((tree.base() + "/taken").c_str(), "x", 1));
    // Missing parent folders are not created here, unlike in COM_WriteFile, so the open itself
    // fails and reports why.
    EXPECT_FALSE(COM_ReplaceFileContents((tree.base() + "/no/such/folder.cfg").c_str(), "x", 1));
    EXPECT_TRUE(capture.contains("Error opening " + tree.base() + "/no/such/folder.cfg: No such file or directory\n"));
    int entries = 0;
    for (const auto& entry : fs::directory_iterator(tree.base())) entries += entry.is_regular_file();
    // Only config.cfg counts: "taken" is a folder, and the abandoned and failed writes must have
    // left nothing.
    EXPECT_EQ(entries, 1);
}

// A config.cfg kept elsewhere through a link: the link stays, the file it names gets the text,
// and the temporary file is made beside that file, not in the game folder.
TEST_F(FileWrite, ALinkStaysALinkAndTheFileItNamesIsReplaced)
{
    TempDir elsewhere;
    elsewhere.write("settings/config.cfg", "old");
    const std::string link = tree.base() + "/config.cfg";
    ASSERT_EQ(symlink((elsewhere.path() + "/settings/config.cfg").c_str(), link.c_str()), 0);

    ASSERT_TRUE(COM_ReplaceFileContents(link.c_str(), "new", 3));
    // Renaming over the link itself would have put a plain file in its place and left the linked
    // file old.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(elsewhere.read("settings/config.cfg"), "new");
    for (const std::string& folder : {tree.base(), elsewhere.path() + "/settings"}) {
        int entries = 0;
        // The link counts once, although it is both a link and, when followed, a regular file. One
        // entry per folder means the link here and the real file there, with no temporary file
        // beside either.
        for (const auto& entry : fs::directory_iterator(folder)) entries += entry.is_regular_file() || entry.is_symlink();
        EXPECT_EQ(entries, 1) << folder;
    }
}

// ---- Cache directory

using FileCache = FileSystemTest;

TEST_F(FileCache, FolderFilesAreMirroredOnceAndOnlyInside)
{
    TempDir cache;
    tree.write("kv1/maps/a.txt", "first");
    tree.write("outside.txt", "outside");
    WritePack("kv1/pak0.pak", {{"packed.txt", "packed"}});
    Start({"-cachedir", cache.path()});

    const std::string copy = tree.game() + "/maps/a.txt";  // absolute, so it lands under the cache
    EXPECT_EQ(Load("maps/a.txt"), "first");
    EXPECT_EQ(cache.read(copy.substr(1)), "first");
    tree.write("kv1/maps/a.txt", "changed");
    // The source has changed but the old text still comes back, so an existing copy is used and
    // not refreshed.
    EXPECT_EQ(Load("maps/a.txt"), "first");

    EXPECT_EQ(Load("../outside.txt"), "<missing>");
    EXPECT_EQ(Load("packed.txt"), "packed");
    int entries = 0;
    for (const auto& entry : fs::recursive_directory_iterator(cache.path())) entries += entry.is_regular_file();
    // Only maps/a.txt was copied. The packed file was read from its pack, and the refused name
    // left nothing behind.
    EXPECT_EQ(entries, 1);

    // A found path that climbs ("-basedir" given with "..") is read in place, never mirrored.
    TempDir other_cache;
    // This base names the same folder as before, but every path found through it contains "..",
    // which could climb out of the cache.
    Start({"-cachedir", other_cache.path()}, tree.base() + "/kv1/..");
    // The new text shows that the file itself was read, not the copy made in the first cache.
    EXPECT_EQ(Load("maps/a.txt"), "changed");
    EXPECT_TRUE(fs::is_empty(other_cache.path()));

    // "-cachedir" followed by an option means no cache.
    Start({"-cachedir", "-other"});
    EXPECT_STREQ(COM_CacheDirectory, "");
}
