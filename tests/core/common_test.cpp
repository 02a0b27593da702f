/*
 * Pins down the exact results of the engine's common helpers: number parsing, string and byte
 * copies, path handling, tokens, program arguments, temporary formatting and start-up. Many tests
 * walk a table of inputs and expected results and print the input on failure, so a new edge case
 * usually needs just a new row. Several helpers keep their results in globals, such as the token
 * buffer, the argument list and the chosen byte order. What one call leaves there is seen by the
 * next, so tests that change the arguments or the byte order end on a neutral state.
 */
#include "core/common.h"

#include "tests/support/engine.h"
#include "tests/support/support.h"

#include "core/cmd.h"
#include "core/cvar.h"
#include "core/files.h"
#include "platform/textnum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

// ---------------------------------------------------------------- numbers

TEST(CommonParse, IntTable)
{
    // A leading blank stops this parser at once, so " 5" gives 0, while COM_ParseFloat skips
    // blanks. An apostrophe yields the code of the character after it, and a minus sign works in
    // front of all three forms: "-0x10" is -16 and "-'A" is -65. Eight hex digits fill the whole
    // int, so "0xFFFFFFFF" comes out as -1.
    struct Case {
        const char* text;
        int value;
    } cases[] = {
        {" 5", 0},      {"0x1F", 31},   {"0X1f", 31},  {"'A", 65},     {"-12abc", -12}, {"abc", 0},
        {"", 0},        {"-", 0},       {"-0x10", -16}, {"-'A", -65},  {"0x", 0},       {"123456", 123456},
        {"0xFFFFFFFF", -1}, {"0x1fg", 31}, {"007", 7},   {"--5", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(COM_ParseInt(c.text), c.value) << '"' << c.text << '"';
}

TEST(CommonParse, FloatTable)
{
    // With several points the last one sets the scale: "1.2.3" collects the digits 123 with one of
    // them after the last point, giving 12.3. The bytes 0x80 and 0xff before a digit are skipped
    // like blanks. Their literal is split so that the 7 does not become part of the hex escape.
    struct Case {
        const char* text;
        float value;
    } cases[] = {
        {"  3.25", 3.25f}, {"1e3", 1.0f},    {"-0x10", -16.0f}, {"1.2.3", 12.3f}, {"\t\n-2.5", -2.5f},
        {"'A", 65.0f},     {"abc", 0.0f},    {"", 0.0f},        {".5", 0.5f},     {"5.", 5.0f},
        {"\x80\xff" "7", 7.0f}, {"10 20", 10.0f}, {"-", 0.0f},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(COM_ParseFloat(c.text), c.value) << '"' << c.text << '"';
}

TEST(CommonParse, EngineParserAgainstRuntimeConversion)
{
    // The engine's parser has no exponent; the runtime conversion reads exponents but no hex.
    EXPECT_FLOAT_EQ(COM_ParseFloat("1e3"), 1.0f);
    EXPECT_FLOAT_EQ(Platform_TextToFloat("1e3"), 1000.0f);
    EXPECT_FLOAT_EQ(COM_ParseFloat("0x10"), 16.0f);
    EXPECT_FLOAT_EQ(Platform_TextToFloat("0x10"), 0.0f);
    // The runtime conversion stops at the second point and gives 1.2, where the engine's parser
    // gives 12.3 for the same text.
    EXPECT_FLOAT_EQ(Platform_TextToFloat("1.2.3"), 1.2f);
}

TEST(CommonParse, VeryLongDigitRunsStayDefined)
{
    std::string digits(400, '9');
    // 400 nines are far above the largest float, about 3.4e38, so the result must be infinity.
    EXPECT_TRUE(std::isinf(COM_ParseFloat(digits.c_str())));
    // A fraction of as many digits keeps its value, wherever the point stands.
    EXPECT_FLOAT_EQ(COM_ParseFloat(("0." + std::string(400, '3')).c_str()), 1.0f / 3.0f);
    // The value is -1.2e301, beyond float, but the digits taken as one number without the point
    // would exceed even a double. Dividing such an infinity by an equally infinite scale would
    // give NaN, which this exact comparison rejects.
    EXPECT_EQ(COM_ParseFloat(("-12" + std::string(300, '0') + "." + std::string(300, '0') + "5").c_str()), -INFINITY);
    EXPECT_FLOAT_EQ(COM_ParseFloat((std::string(30, '1') + "." + std::string(30, '0') + "1").c_str()), 1.1111111e29f);
    // The last point decides again: the 1 and the first 20 twos are the whole part, about
    // 1.2222222e20, and the 380 twos after it add nothing a float can show.
    EXPECT_FLOAT_EQ(COM_ParseFloat(("1." + std::string(20, '2') + "." + std::string(380, '2')).c_str()), 1.2222222e20f);
    EXPECT_EQ(COM_ParseInt(digits.c_str()), COM_ParseInt(digits.c_str()));  // wraps, no trap
}

// ---------------------------------------------------------------- bytes and strings

TEST(CommonBytes, ComparisonsAnswerOnlyZeroOrMinusOne)
{
    // The pairs "[" and "{", "@" and "`", and 0xe9 and 0xc9 each differ by 0x20, just as upper and
    // lower case letters do. They must still compare as different, so folding may touch only A to
    // Z and not simply flip that bit. Since "a" against "b" and "b" against "a" both give -1, the
    // result cannot be used for sorting.
    struct Case {
        const char* a;
        const char* b;
        int exact, nocase;
    } cases[] = {
        {"Map", "MAP", -1, 0},   {"map", "map", 0, 0},   {"a", "b", -1, -1}, {"b", "a", -1, -1},
        {"", "x", -1, -1},       {"x", "", -1, -1},      {"[", "{", -1, -1}, {"\xe9", "\xc9", -1, -1},
        {"@", "`", -1, -1},      {"abc", "abcd", -1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(COM_CompareStrings(c.a, c.b), c.exact) << c.a << " / " << c.b;
        EXPECT_EQ(COM_CompareNoCase(c.a, c.b), c.nocase) << c.a << " / " << c.b;
    }
    EXPECT_EQ(COM_CompareStringsBounded("abcX", "abcY", 3), 0);
    EXPECT_EQ(COM_CompareStringsBounded("abcX", "abcY", 4), -1);
    EXPECT_EQ(COM_CompareStringsBounded("ab", "ab", 10), 0);  // stops equal at the common end
    // The first five characters, "MAPS/" and "maps/", match without case; the sixth compares E
    // with x.
    EXPECT_EQ(COM_CompareNoCaseBounded("MAPS/E1", "maps/x", 5), 0);
    EXPECT_EQ(COM_CompareNoCaseBounded("MAPS/E1", "maps/x", 6), -1);
}

TEST(CommonBytes, BoundedCopyAroundTheLimit)
{
    const int n = 4;
    struct Case {
        const char* source;
        std::string expected;  // n + 1 bytes of the destination afterwards
    } cases[] = {
        {"abc", std::string("abc\0#", 5)},    // n - 1: terminated
        {"abcd", std::string("abcd#", 5)},    // exactly n: no terminator
        {"abcde", std::string("abcd\0", 5)},  // n + 1: cut, terminator at index n
    };
    for (const Case& c : cases) {
        // The extra byte past n shows what happens at the edge. A source longer than n gets its
        // terminator at index n, so the destination needs n + 1 bytes, while a source of exactly n
        // leaves the '#' there and the result unterminated.
        std::vector<char> destination(n + 1, '#');
        COM_CopyStringBounded(destination.data(), c.source, n);
        EXPECT_EQ(std::string(destination.begin(), destination.end()), c.expected) << c.source;
    }
}

TEST(CommonBytes, CheckedCopyAndAppendRefuseWhatDoesNotFit)
{
    // The size counts the terminator, so 6 bytes hold at most 5 characters. The two calls fail
    // differently: a refused copy leaves an empty string, whereas a refused append keeps the old
    // text. "abcd" plus "ef" would need 7 bytes and is refused, and "abcd" plus "e" needs exactly
    // 6 and fits.
    std::vector<char> buffer(6, '#');
    EXPECT_EQ(COM_CopyStringChecked(buffer.data(), 6, "abcde"), 1);
    EXPECT_STREQ(buffer.data(), "abcde");
    EXPECT_EQ(COM_CopyStringChecked(buffer.data(), 6, "abcdef"), 0);
    EXPECT_STREQ(buffer.data(), "");
    EXPECT_EQ(COM_CopyStringChecked(buffer.data(), 6, "ab"), 1);
    EXPECT_EQ(COM_AppendStringChecked(buffer.data(), 6, "cd"), 1);
    EXPECT_EQ(COM_AppendStringChecked(buffer.data(), 6, "ef"), 0);
    EXPECT_STREQ(buffer.data(), "abcd");
    EXPECT_EQ(COM_AppendStringChecked(buffer.data(), 6, "e"), 1);
    EXPECT_STREQ(buffer.data(), "abcde");
}

TEST(CommonBytes, FillCopyAndSearch)
{
    std::vector<unsigned char> words(16, 0);
    COM_FillBytes(words.data(), 0xAB, 16);
    // An odd start and an odd length: bytes 1 to 3 become 7, and byte 4 must keep 0xAB, which
    // would fail if the fill rounded up to whole words.
    COM_FillBytes(words.data() + 1, 7, 3);
    EXPECT_EQ(words[0], 0xAB);
    EXPECT_EQ(words[3], 7);
    EXPECT_EQ(words[4], 0xAB);

    // A copy toward lower addresses inside one buffer.
    char text[] = "..abcdef";
    // Source and destination overlap, so the bytes must be read before they are overwritten. The
    // six bytes "abcdef" move down by two, and the last two places keep their old "ef".
    COM_CopyBytes(text, text + 2, 6);
    EXPECT_STREQ(text, "abcdefef");

    char joined[16] = "ab";
    COM_AppendString(joined, "cd");
    COM_CopyString(joined + 4, "!");
    EXPECT_STREQ(joined, "abcd!");
    EXPECT_EQ(COM_StringLength(joined), 5);
    const char* path = "a/b/c";
    EXPECT_EQ(COM_FindLastChar(path, '/'), path + 3);
    EXPECT_EQ(COM_FindLastChar(path, 'x'), nullptr);
}

TEST(CommonBytes, ByteOrderHooksFollowTheChosenOrder)
{
    EXPECT_EQ(COM_SwapShort(0x1234), 0x3412);
    EXPECT_EQ(COM_SwapLong(0x12345678), 0x78563412);
    // The input is negative as a short. Its sign bits must not leak into the swapped result, which
    // has to be 0xFF80.
    EXPECT_EQ(COM_SwapShort(static_cast<short>(0x80FF)), static_cast<short>(0xFF80));
    EXPECT_FLOAT_EQ(COM_SwapFloat(COM_SwapFloat(1.5f)), 1.5f);

    // The choice is global and lasts until the next call. With 1 the little-endian hooks swap and
    // the big-endian ones pass values through; with -1 the roles are reversed. The test therefore
    // ends on the order of the host it runs on.
    COM_SelectByteOrder(1);  // as if on a big-endian host
    EXPECT_EQ(COM_LittleEndianLong(0x12345678), 0x78563412);
    EXPECT_EQ(COM_LittleEndianShort(0x1234), 0x3412);
    EXPECT_EQ(COM_BigEndianLong(0x12345678), 0x12345678);
    EXPECT_EQ(COM_BigEndianFloat(2.0f), 2.0f);
    EXPECT_NE(COM_LittleEndianFloat(2.0f), 2.0f);

    COM_SelectByteOrder(-1);  // this host is little-endian
    EXPECT_EQ(COM_LittleEndianLong(0x12345678), 0x12345678);
    EXPECT_EQ(COM_LittleEndianFloat(2.0f), 2.0f);
    EXPECT_EQ(COM_BigEndianShort(0x1234), 0x3412);
    EXPECT_EQ(COM_BigEndianLong(0x12345678), 0x78563412);
}

TEST(CommonBytes, RingLinks)
{
    RingLink head, a, b, c;
    COM_RingClear(&head);
    EXPECT_EQ(head.next, &head);
    EXPECT_EQ(head.prev, &head);
    COM_RingInsertBefore(&a, &head);  // before the head: appended at the end
    COM_RingInsertBefore(&b, &head);
    // Inserting before b rather than the head puts c in the middle, so the walk from head.next
    // gives a, c, b. The ring has no null end; a walk is over when it is back at the head.
    COM_RingInsertBefore(&c, &b);
    std::vector<RingLink*> order;
    for (RingLink* l = head.next; l != &head; l = l->next) order.push_back(l);
    EXPECT_EQ(order, (std::vector<RingLink*>{&a, &c, &b}));
    COM_RingRemove(&c);
    EXPECT_EQ(a.next, &b);
    EXPECT_EQ(b.prev, &a);
    EXPECT_EQ(c.next, &b);  // its own links are left as they were
    COM_RingRemove(&a);
    COM_RingRemove(&b);
    // Once the last link is gone the head points to itself again, the same state COM_RingClear
    // sets up.
    EXPECT_EQ(head.next, &head);
}

// ---------------------------------------------------------------- paths

TEST(CommonPath, HelperTable)
{
    EXPECT_STREQ(COM_FileNameOfPath("a\\b/c"), "c");
    EXPECT_STREQ(COM_FileNameOfPath("maps/"), "");
    EXPECT_STREQ(COM_FileNameOfPath("plain"), "plain");

    // The helpers pick different points. Removing or reading the extension goes by the first
    // point, even one in a directory name, so "dir.x/name" gives "dir" and "x/name"; the base name
    // goes by the last, so "a.b.c" gives "a.b". An extension is cut to 7 characters, and an empty
    // base name becomes "?model?".
    struct Case {
        const char* path;
        const char* without, * extension, * base;
    } cases[] = {
        {"progs/player.mdl", "progs/player", "mdl", "player"},
        {"maps/.bsp", "maps/", "bsp", "?model?"},
        {"a.b.c", "a", "b.c", "a.b"},
        {"sound/long.extension", "sound/long", "extensi", "long"},
        {"noext", "noext", "", "noext"},
        {"dir/noext", "dir/noext", "", "noext"},
        {"dir.x/name", "dir", "x/name", "dir"},
        {"", "", "", "?model?"},
    };
    for (const Case& c : cases) {
        char buffer[64];
        COM_CopyWithoutExtension(c.path, buffer);
        EXPECT_STREQ(buffer, c.without) << c.path;
        EXPECT_STREQ(COM_ExtensionOf(c.path), c.extension) << c.path;
        COM_ExtractBaseName(c.path, buffer);
        EXPECT_STREQ(buffer, c.base) << c.path;
    }

    // The default is added unless the last path component already has a point, so "dir.x/name"
    // gets one. A point that is the very first character of the string does not count, hence
    // ".hidden.sav", but one right after a slash does, and "a/.b" stays.
    struct Default {
        const char* path;
        const char* result;
    } defaults[] = {
        {"dir.x/name", "dir.x/name.sav"}, {"save/s0.sav", "save/s0.sav"}, {"s0", "s0.sav"},
        {".hidden", ".hidden.sav"},       {"a/.b", "a/.b"},
    };
    for (const Default& d : defaults) {
        char buffer[64];
        std::strcpy(buffer, d.path);
        COM_AddDefaultExtension(buffer, ".sav");
        EXPECT_STREQ(buffer, d.result) << d.path;
    }
}

TEST(CommonPath, SmallDestinationsAreRefusedNotOverrun)
{
    // Each buffer is exactly the given size on the heap, so the sanitizer sees any write past it.
    auto exact = [](size_t size) { return std::vector<char>(size, '#'); };

    // "progs/player" has 12 characters and needs 13 bytes with its terminator. One byte less is
    // refused and leaves an empty string, not a cut name.
    auto without = exact(12);
    EXPECT_EQ(COM_CopyWithoutExtensionBounded("progs/player.mdl", without.data(), 12), 0);
    EXPECT_STREQ(without.data(), "");
    auto fits = exact(13);
    EXPECT_EQ(COM_CopyWithoutExtensionBounded("progs/player.mdl", fits.data(), 13), 1);
    EXPECT_STREQ(fits.data(), "progs/player");

    auto base = exact(6);
    EXPECT_EQ(COM_ExtractBaseNameBounded("progs/player.mdl", base.data(), 6), 0);
    EXPECT_STREQ(base.data(), "");
    auto unknown = exact(7);
    EXPECT_EQ(COM_ExtractBaseNameBounded("maps/.bsp", unknown.data(), 7), 0);
    auto base_fits = exact(7);
    EXPECT_EQ(COM_ExtractBaseNameBounded("progs/player.mdl", base_fits.data(), 7), 1);
    EXPECT_STREQ(base_fits.data(), "player");

    auto name = exact(8);
    std::strcpy(name.data(), "s0");
    // "s0" plus ".savegame" needs 12 bytes with the terminator and is refused; with ".sav" it
    // needs 7 of the 8.
    EXPECT_EQ(COM_AddDefaultExtensionBounded(name.data(), 8, ".savegame"), 0);
    EXPECT_STREQ(name.data(), "s0");  // left as it was
    EXPECT_EQ(COM_AddDefaultExtensionBounded(name.data(), 8, ".sav"), 1);
    EXPECT_STREQ(name.data(), "s0.sav");

    // With no terminator inside the 4 bytes there is no end to append to, so the call must stop
    // its search at the given size and refuse.
    std::vector<char> unterminated(4, 'x');
    EXPECT_EQ(COM_AddDefaultExtensionBounded(unterminated.data(), 4, ".a"), 0);
    EXPECT_EQ(COM_CopyWithoutExtensionBounded("a", without.data(), 0), 0);
}

TEST(CommonPath, SafeRelativePaths)
{
    // Only a component that is exactly ".." is refused, so "a..b/c", "..a" and "x/..." pass. Both
    // kinds of slash separate components, and a leading slash, a drive prefix, an empty path or
    // null is refused as well.
    struct Case {
        const char* path;
        int safe;
    } cases[] = {
        {"maps/e1m1.bsp", 1}, {"save/s0.sav", 1},  {"a..b/c", 1},     {"..a", 1},     {"x/...", 1},
        {"", 0},              {"/etc/passwd", 0},  {"\\temp\\x", 0},  {"C:autoexec", 0}, {"c:/x", 0},
        {"..", 0},            {"../x", 0},         {"a/../b", 0},     {"a\\..\\b", 0}, {"a/..", 0},
        {"a/..\\b", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(COM_IsSafeRelativePath(c.path), c.safe) << '"' << c.path << '"';
    EXPECT_EQ(COM_IsSafeRelativePath(nullptr), 0);
}

// ---------------------------------------------------------------- tokens

static std::vector<std::string> AllTokens(const char* text)
{
    // COM_ParseToken returns the place to go on from, or null when no token is left, and puts the
    // token itself in COM_TokenBuffer. Each call overwrites that buffer, so the text is copied
    // into a string before the next one.
    std::vector<std::string> tokens;
    while ((text = COM_ParseToken(text)) != nullptr) tokens.push_back(COM_TokenBuffer);
    return tokens;
}

TEST(CommonToken, Table)
{
    // Braces, parentheses, colon and apostrophe are tokens of their own, and bytes such as 0x80
    // separate words. A quote opens a string only at the start of a token; inside a word it is an
    // ordinary character. An empty pair of quotes is a real, empty token and must not be taken for
    // the end of the text.
    struct Case {
        const char* text;
        std::vector<std::string> tokens;
    } cases[] = {
        {"\"a // b; c\" d", {"a // b; c", "d"}},
        {"{(key):'x'}", {"{", "(", "key", ")", ":", "'", "x", "'", "}"}},
        {"wo\"rd next", {"wo\"rd", "next"}},
        {"one // comment\ntwo", {"one", "two"}},
        {"// only a comment", {}},
        {"  \t\n ", {}},
        {"a\x80" "b\xff" "c", {"a", "b", "c"}},
        {"\"\"", {""}},
        {"\"multi\nline\" x", {"multi\nline", "x"}},
        {"a/b/c", {"a/b/c"}},
        {"\"open quote", {"open quote"}},
    };
    for (const Case& c : cases) EXPECT_EQ(AllTokens(c.text), c.tokens) << c.text;
}

TEST(CommonToken, EndsAndNulls)
{
    // Null in gives null out, so a loop may pass the returned pointer straight back. The buffer is
    // emptied as well and does not keep the previous token.
    EXPECT_EQ(COM_ParseToken(nullptr), nullptr);
    EXPECT_STREQ(COM_TokenBuffer, "");
    EXPECT_EQ(COM_ParseToken("   "), nullptr);
    EXPECT_STREQ(COM_TokenBuffer, "");

    // An unterminated quote stops on the terminator, so the next read ends there.
    const std::string text = "\"open";
    const char* after = COM_ParseToken(text.c_str());
    EXPECT_EQ(after, text.c_str() + text.size());
    EXPECT_EQ(COM_ParseToken(after), nullptr);
}

TEST(CommonToken, LongTokensAreCutAndConsumed)
{
    // What does not fit is dropped but still read past; otherwise the rest of the q's would come
    // back as a second token. The 5002 is the 5000 characters and their two quotes.
    const std::string quoted = "\"" + std::string(5000, 'q') + "\" tail";
    const char* after = COM_ParseToken(quoted.c_str());
    EXPECT_EQ(std::strlen(COM_TokenBuffer), 1023u);
    EXPECT_EQ(after, quoted.c_str() + 5002);  // just past the closing quote
    EXPECT_NE(COM_ParseToken(after), nullptr);
    EXPECT_STREQ(COM_TokenBuffer, "tail");

    const std::string word = std::string(2000, 'w') + " next";
    // An unquoted word ends on the blank itself, so the returned pointer is at offset 2000, not
    // after the blank.
    after = COM_ParseToken(word.c_str());
    EXPECT_EQ(std::strlen(COM_TokenBuffer), 1023u);
    EXPECT_EQ(after, word.c_str() + 2000);
}

// ---------------------------------------------------------------- arguments

// The argument list keeps the caller's pointers; tests put back a list that outlives them.
struct ArgumentsReset {
    ~ArgumentsReset()
    {
        // Static, because the argument list goes on pointing at this array's text after the
        // destructor has returned.
        static const char* const none[] = {""};
        COM_SetArguments(1, none);
    }
};

TEST(CommonArgs, SafeAppendsItsBlockAfterTheGivenArguments)
{
    // Declared before the storage so that it is destroyed last, on any way out of the test.
    ArgumentsReset reset;
    std::vector<std::string> storage;
    storage.push_back("");
    for (int i = 1; i < 50; ++i) storage.push_back(i == 20 ? "-safe" : "-arg" + std::string(30, 'a' + i % 26));
    // The pointers are taken only after storage is complete: growing the vector moves its strings
    // and would leave earlier pointers dangling.
    std::vector<const char*> list;
    for (const std::string& s : storage) list.push_back(s.c_str());

    COM_SetArguments(static_cast<int>(list.size()), list.data());
    // The 50 given arguments keep places 0 to 49, and "-safe" brings in 7 more at 50 to 56. The
    // entry after the last one, at 57, is a single blank.
    EXPECT_EQ(COM_ArgCount, 57);
    EXPECT_EQ(COM_FindParameter("-safe"), 20);
    EXPECT_EQ(COM_FindParameter("-stdvid"), 50);
    EXPECT_EQ(COM_FindParameter("-nosound"), 52);
    EXPECT_EQ(COM_FindParameter("-dibonly"), 56);
    EXPECT_EQ(COM_FindParameter("-NOSOUND"), 0);  // exact, case-sensitive
    EXPECT_STREQ(COM_ArgValues[57], " ");

    // 49 arguments of 35 characters and their blanks are far more than the text holds.
    EXPECT_EQ(std::strlen(COM_CommandLine), 1023u);
    EXPECT_EQ(COM_CommandLine[0], ' ');
    EXPECT_EQ(std::string(COM_CommandLine).find("-stdvid"), std::string::npos);
}

TEST(CommonArgs, CountsEditionsAndTheClosingEntry)
{
    ArgumentsReset reset;
    std::vector<std::string> storage = {"", "-mesal", "+map", "start"};
    std::string expected = " -mesal +map start ";
    // Three named arguments follow argument 0, so "x0" is at index 4 and "x45" at 49, the last of
    // the 50 taken. "x46" is dropped, which is why the expected text stops after 46 of these
    // names.
    for (int i = 0; i < 60; ++i) {
        storage.push_back(std::string(1, 'x').append(std::to_string(i)));
        if (i < 46) expected.append(storage.back()).append(" ");
    }
    std::vector<const char*> list;
    for (const std::string& s : storage) list.push_back(s.c_str());

    COM_SetArguments(static_cast<int>(list.size()), list.data());  // only 50 are taken
    EXPECT_EQ(COM_ArgCount, 50);
    EXPECT_STREQ(COM_ArgValues[50], " ");
    EXPECT_EQ(COM_FindParameter("x46"), 0);
    EXPECT_EQ(COM_FindParameter("x45"), 49);
    EXPECT_EQ(COM_FindParameter(""), 0);  // argument 0 is never a match
    EXPECT_EQ(COM_MesalEdition, 1);
    EXPECT_EQ(COM_StandardEdition, 0);
    EXPECT_EQ(COM_SardonyxEdition, 0);
    EXPECT_EQ(std::string(COM_CommandLine), expected);

    const char* sardonyx[] = {"", "-sardonyx"};
    // The edition flags are worked out afresh for each list: the mesal flag from the call before
    // must be cleared, and the standard one is set only when neither switch is given.
    COM_SetArguments(2, sardonyx);
    EXPECT_EQ(COM_SardonyxEdition, 1);
    EXPECT_EQ(COM_MesalEdition, 0);
    EXPECT_EQ(COM_StandardEdition, 0);
    EXPECT_STREQ(COM_CommandLine, " -sardonyx ");

    const char* plain[] = {""};
    COM_SetArguments(1, plain);
    EXPECT_EQ(COM_ArgCount, 1);
    EXPECT_STREQ(COM_ArgValues[1], " ");
    EXPECT_EQ(COM_StandardEdition, 1);
    EXPECT_STREQ(COM_CommandLine, " ");
}

// ---------------------------------------------------------------- formatting

TEST(CommonFormat, EightRotatingBuffers)
{
    char* results[9];
    for (int i = 0; i < 9; ++i) results[i] = COM_FormatTemp("text %d", i);
    for (int i = 0; i < 8; ++i)
        for (int j = i + 1; j < 8; ++j) EXPECT_NE(results[i], results[j]);
    EXPECT_EQ(results[8], results[0]);  // the ninth call reuses the first buffer
    EXPECT_STREQ(results[1], "text 1");  // still intact after 7 more calls
    EXPECT_STREQ(results[7], "text 7");

    // A result survives seven further calls and is overwritten by the eighth, so text needed for
    // longer has to be copied.
    char* first = COM_FormatTemp("%s", "kept");
    for (int i = 0; i < 7; ++i) COM_FormatTemp("other %d", i);
    EXPECT_STREQ(first, "kept");
}

TEST(CommonFormat, LongResultsAreCut)
{
    std::string long_text(5000, 'z');
    const char* result = COM_FormatTemp("%s!", long_text.c_str());
    EXPECT_EQ(std::strlen(result), 1023u);
    // The cut falls within the z's, so the closing "!" is lost and the last kept character is a z.
    EXPECT_EQ(result[1022], 'z');
}

// ---------------------------------------------------------------- start-up

TEST(CommonInit, InitializeSetsByteOrderAndCommandLine)
{
    TestEngine_Memory();
    ArgumentsReset reset;
    GameTree tree;
    // Kept in a named string because the argument list stores only the pointer to its text.
    const std::string base = tree.base();
    const char* arguments[] = {"", "-basedir", base.c_str(), "-nosound"};
    COM_SetArguments(4, arguments);
    // The wrong order is chosen on purpose, so the checks below pass only if COM_Initialize
    // selects the host's order itself. The arguments are set beforehand because the "cmdline"
    // variable must hold their text afterwards.
    COM_SelectByteOrder(1);
    COM_Initialize();
    EXPECT_EQ(COM_LittleEndianLong(0x01020304), 0x01020304);  // the host's own order again
    EXPECT_EQ(COM_BigEndianShort(0x0102), 0x0201);
    const std::string expected = " -basedir " + base + " -nosound ";
    EXPECT_STREQ(Cvar_GetString("cmdline"), expected.c_str());
    EXPECT_EQ(Cvar_Lookup("cmdline"), &cmdline);
    EXPECT_EQ(cmdline.server, 1);
    EXPECT_EQ(Cmd_IsCommand("path"), 1);
    // Comes before the tree that "-basedir" points to goes out of scope.
    COM_ShutdownFileSystem();
}
