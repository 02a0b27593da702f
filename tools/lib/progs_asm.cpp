// Game-program builder, text assembler and dumper.
//
// The text form, one statement per line, ';' starts a comment:
//   .layout enhanced | compatible      before any declaration
//   .builtin NAME NUMBER               a builtin function record and its function global
//   .field TYPE NAME                   a program field (word 112 up) and its field global
//   .global TYPE NAME [save] [= VALUE] a program global; VALUE is a number, "text" or 'x y z'
//   .func NAME [(TYPE NAME, ...)] [: TYPE]   a function; parameters become its first locals
//     .local TYPE NAME
//     @label:
//     MNEMONIC operand, operand, ...   one operand per used slot of the opcode, in order
//     CALL FUNC, arg, ...              stores the arguments into PARM0.. and emits CALLn
//   .end                               adds DONE unless the function ends in DONE or RETURN
//   .entry GLOBAL FUNC                 sets an entry global (StartFrame ...) to a function
// A function named like an entry global (StartFrame, ...) fills that global by itself.
// Operands: NAME (a local, then a global; field names give their field global, function
// names their function global), #NUMBER (float constant; #nan, #inf and #-inf too), $WORD
// (a constant holding a raw integer word), "text" (string constant), 'x y z' (vector
// constant), %N (global word N), PARM0..PARM7, RET, tmp/tmpN and vtmp/vtmpN (temporaries of
// the function), @label and "branch N" for jumps.
// TYPE is one of void string float vector entity field function pointer.
//
// The raw form, which the dumper writes, starts with `.raw` and lists every table entry
// literally (.header, .string, .bytes, .statement, .function, .globaldef, .fielddef, .global).
#include "tools/lib/progs_asm.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>

namespace progbuild {

namespace {

// Copies the bit pattern without changing it, so 1.0 gives 0x3f800000 and a NaN keeps its payload.
// The global block stores floats in this form.
uint32_t FloatBits(float value)
{
    uint32_t word;
    std::memcpy(&word, &value, 4);
    return word;
}

float BitsFloat(uint32_t word)
{
    float value;
    std::memcpy(&value, &word, 4);
    return value;
}

// Writes the word with its low byte first whatever the host's byte order is: 0x01020304 is stored
// as 04 03 02 01. The four bytes must already exist in the buffer.
void PutWord(std::vector<uint8_t>& out, size_t at, uint32_t word)
{
    for (int i = 0; i < 4; i++) out[at + i] = static_cast<uint8_t>(word >> (8 * i));
}

// The inverse of PutWord. It does not check the range, so the caller must know that four bytes are
// present. Each byte is widened before the shift so that the top one does not reach the sign bit
// of an int.
uint32_t GetWord(const std::vector<uint8_t>& in, size_t at)
{
    return static_cast<uint32_t>(in[at]) | static_cast<uint32_t>(in[at + 1]) << 8 |
           static_cast<uint32_t>(in[at + 2]) << 16 | static_cast<uint32_t>(in[at + 3]) << 24;
}

// Returns the raw 16 bits; statement operands are signed, so their readers cast the result, which
// turns 0xffff into -1.
uint16_t GetShort(const std::vector<uint8_t>& in, size_t at)
{
    return static_cast<uint16_t>(in[at] | in[at + 1] << 8);
}

void Align4(std::vector<uint8_t>& out)
{
    while (out.size() % 4) out.push_back(0);
}

// The position of a name is its type code, so the order must match the ev_ constants with which
// these codes are compared.
const char* const kTypeNames[] = {"void", "string", "float", "vector", "entity", "field", "function", "pointer"};

// Leaves the output untouched when the name is unknown, so callers must test the result.
bool TypeFromName(const std::string& name, uint16_t* type)
{
    for (uint16_t t = 0; t < 8; t++) {
        if (name == kTypeNames[t]) {
            *type = t;
            return true;
        }
    }
    return false;
}

std::string TypeName(int type)
{
    // The save bit shares the word with the type code and is removed first. A code without a name
    // is still printed, for example as type9, so that a damaged file can be dumped.
    int code = type & ~DEF_SAVEGLOBAL;
    if (code >= 0 && code < 8) return kTypeNames[code];
    return "type" + std::to_string(code);
}

// Produces a quoted text that Tokenize reads back to the same bytes. Control bytes and bytes from
// 127 up become a two-digit hex escape, so byte 1 is written as \x01.
std::string Escape(const char* text, size_t length)
{
    std::string out = "\"";
    for (size_t i = 0; i < length; i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"') out += "\\\"";
        else if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (c < 32 || c >= 127) {
            char hex[8];
            std::snprintf(hex, sizeof(hex), "\\x%02x", c);
            out += hex;
        } else out += static_cast<char>(c);
    }
    return out + "\"";
}

// Nine significant digits are enough to tell any two 32-bit floats apart.
std::string FloatText(float value)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%.9g", value);
    return text;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// File image

std::vector<uint8_t> Serialize(const Image& image)
{
    // Space for the header is reserved first and filled in last, because the offset of each table
    // is known only when the table is appended. Words 2 to 13 are pairs of offset and count:
    // statements, globaldefs, fielddefs, functions, strings, globals. Word 14 is the entity size
    // in words.
    std::vector<uint8_t> out(sizeof(ProgsHeader), 0);
    int32_t header[15] = {};
    header[0] = image.version;
    header[1] = image.crc;
    header[14] = image.entity_fields;

    header[10] = static_cast<int32_t>(out.size());
    header[11] = static_cast<int32_t>(image.strings.size());
    size_t at_strings = out.size();
    out.resize(at_strings + image.strings.size());
    // An empty string block has no element to take the address of, so the copy is skipped.
    if (!image.strings.empty()) std::memcpy(&out[at_strings], image.strings.data(), image.strings.size());
    // Strings can have any length, so padding is needed once here. The records that follow are
    // multiples of four bytes and keep the alignment. The string size in the header was taken
    // before the padding.
    Align4(out);

    header[2] = static_cast<int32_t>(out.size());
    header[3] = static_cast<int32_t>(image.statements.size());
    for (const ProgsStatement& s : image.statements) {
        // The casts keep the bit pattern of negative operands, so a jump distance of -1 is stored
        // as ff ff.
        uint16_t words[4] = {s.op, static_cast<uint16_t>(s.a), static_cast<uint16_t>(s.b), static_cast<uint16_t>(s.c)};
        for (uint16_t w : words) {
            out.push_back(static_cast<uint8_t>(w));
            out.push_back(static_cast<uint8_t>(w >> 8));
        }
    }

    header[8] = static_cast<int32_t>(out.size());
    header[9] = static_cast<int32_t>(image.functions.size());
    for (const ProgsFunction& f : image.functions) {
        size_t at = out.size();
        out.resize(at + sizeof(ProgsFunction));
        // The order of these words is the file order and must stay the same as in Parse; the eight
        // parameter sizes follow at byte 28.
        const int32_t words[7] = {f.first_statement, f.parm_start, f.locals, f.profile, f.s_name, f.s_file, f.numparms};
        for (int i = 0; i < 7; i++) PutWord(out, at + 4 * i, static_cast<uint32_t>(words[i]));
        for (int i = 0; i < MAX_PARMS; i++) out[at + 28 + i] = f.parm_size[i];
    }

    // Global and field definitions share one 8-byte record: type and offset as 16-bit values, then
    // the name as a string offset. The two index arguments say which header words receive the
    // table's offset and count.
    auto put_defs = [&](const std::vector<ProgsDefinition>& defs, int ofs_word, int count_word) {
        header[ofs_word] = static_cast<int32_t>(out.size());
        header[count_word] = static_cast<int32_t>(defs.size());
        for (const ProgsDefinition& d : defs) {
            size_t at = out.size();
            out.resize(at + 8);
            out[at] = static_cast<uint8_t>(d.type);
            out[at + 1] = static_cast<uint8_t>(d.type >> 8);
            out[at + 2] = static_cast<uint8_t>(d.ofs);
            out[at + 3] = static_cast<uint8_t>(d.ofs >> 8);
            PutWord(out, at + 4, static_cast<uint32_t>(d.s_name));
        }
    };
    put_defs(image.globaldefs, 4, 5);
    put_defs(image.fielddefs, 6, 7);

    header[12] = static_cast<int32_t>(out.size());
    header[13] = static_cast<int32_t>(image.globals.size());
    for (uint32_t word : image.globals) {
        size_t at = out.size();
        out.resize(at + 4);
        PutWord(out, at, word);
    }

    for (int i = 0; i < 15; i++) PutWord(out, 4 * i, static_cast<uint32_t>(header[i]));
    return out;
}

Image Parse(const std::vector<uint8_t>& file)
{
    // Reads the tables back into an Image. It checks that each table lies inside the file, while
    // opcodes, operands and name offsets are passed on as found, so code that uses them has to
    // check them itself.
    if (file.size() < sizeof(ProgsHeader)) throw Error{"file of " + std::to_string(file.size()) + " bytes has no header"};
    int32_t header[15];
    for (int i = 0; i < 15; i++) header[i] = static_cast<int32_t>(GetWord(file, 4 * i));
    Image image;
    image.version = header[0];
    image.crc = header[1];
    image.entity_fields = header[14];

    // Returns where a table starts after checking its range. The sum is done in 64 bits, because a
    // large count times the record size would not fit in 32. An empty table at the very end of the
    // file is accepted.
    auto table = [&](const char* name, int ofs_word, int count_word, size_t record) -> size_t {
        int64_t ofs = header[ofs_word];
        int64_t count = header[count_word];
        if (ofs < 0 || count < 0 || ofs + count * static_cast<int64_t>(record) > static_cast<int64_t>(file.size()))
            throw Error{std::string(name) + " out of range"};
        return static_cast<size_t>(ofs);
    };

    size_t at = table("strings", 10, 11, 1);
    // The block is taken by its size, so zero bytes inside it survive, and so does a last text
    // without a terminator.
    image.strings.assign(file.begin() + at, file.begin() + at + header[11]);

    at = table("statements", 2, 3, 8);
    for (int i = 0; i < header[3]; i++, at += 8) {
        ProgsStatement s;
        s.op = GetShort(file, at);
        s.a = static_cast<int16_t>(GetShort(file, at + 2));
        s.b = static_cast<int16_t>(GetShort(file, at + 4));
        s.c = static_cast<int16_t>(GetShort(file, at + 6));
        image.statements.push_back(s);
    }

    at = table("functions", 8, 9, sizeof(ProgsFunction));
    for (int i = 0; i < header[9]; i++, at += sizeof(ProgsFunction)) {
        ProgsFunction f;
        // Pointers to the fields in file order let one loop fill them, the mirror of the word list
        // in Serialize.
        int32_t* words[7] = {&f.first_statement, &f.parm_start, &f.locals, &f.profile, &f.s_name, &f.s_file, &f.numparms};
        for (int k = 0; k < 7; k++) *words[k] = static_cast<int32_t>(GetWord(file, at + 4 * k));
        for (int k = 0; k < MAX_PARMS; k++) f.parm_size[k] = file[at + 28 + k];
        image.functions.push_back(f);
    }

    auto defs = [&](const char* name, int ofs_word, int count_word, std::vector<ProgsDefinition>& out) {
        size_t p = table(name, ofs_word, count_word, 8);
        for (int i = 0; i < header[count_word]; i++, p += 8)
            out.push_back({GetShort(file, p), GetShort(file, p + 2), static_cast<int32_t>(GetWord(file, p + 4))});
    };
    defs("globaldefs", 4, 5, image.globaldefs);
    defs("fielddefs", 6, 7, image.fielddefs);

    at = table("globals", 12, 13, 4);
    for (int i = 0; i < header[13]; i++, at += 4) image.globals.push_back(GetWord(file, at));
    return image;
}

// ---------------------------------------------------------------------------------------------
// Builder

Builder::Builder(Layout layout) : layout_(layout)
{
    // Entry 0 of each table is a placeholder: the empty string, a DONE statement, an empty
    // function and two void definitions. Real entries therefore have indices above 0, and a zero
    // word in a function global means that no function has been set.
    image_.crc = layout == Layout::Enhanced ? PROGHEADER_CRC_ENHANCED : PROGHEADER_CRC_COMPATIBLE;
    image_.strings.push_back('\0');
    strings_[""] = 0;
    image_.statements.push_back({OP_DONE, 0, 0, 0});
    image_.functions.push_back(ProgsFunction{});
    image_.globaldefs.push_back({ev_void, 0, 0});
    image_.fielddefs.push_back({ev_void, 0, 0});
    image_.globals.assign(PR_SYSTEM_GLOBAL_WORDS, 0);

    for (const ProgsSystemDef& g : pr_system_globals) {
        // Floats, strings and entities among the system globals get the save flag; the other
        // types, such as vectors and functions, do not.
        bool save = g.type == ev_float || g.type == ev_string || g.type == ev_entity;
        AddDef(image_.globaldefs, static_cast<uint16_t>(g.type | (save ? DEF_SAVEGLOBAL : 0)), g.ofs, g.name);
        globals_[g.name] = {g.ofs, g.type};
    }
    // The enhanced layout has two system fields more than the compatible one, taken from the same
    // table.
    int system_fields = layout == Layout::Enhanced ? PR_SYSTEM_FIELDS_COMPATIBLE + 2 : PR_SYSTEM_FIELDS_COMPATIBLE;
    for (int i = 0; i < system_fields; i++) {
        const ProgsSystemDef& f = pr_system_fields[i];
        AddDef(image_.fielddefs, f.type, f.ofs, f.name);
        // Each field also gets a global that holds the field's word offset. Instructions address
        // globals, so this is what lets a program name a field as an operand.
        int g = AllocGlobal(1);
        image_.globals[g] = f.ofs;
        AddDef(image_.globaldefs, ev_field, g, f.name);
        globals_[f.name] = {g, ev_field};
    }
    image_.entity_fields = next_field_;
}

// Equal texts share one copy. A new text is appended with its terminator, so "abc" takes four
// bytes, and the empty text is offset 0 from the constructor on.
int32_t Builder::String(const std::string& text)
{
    auto found = strings_.find(text);
    if (found != strings_.end()) return found->second;
    int32_t ofs = static_cast<int32_t>(image_.strings.size());
    image_.strings.insert(image_.strings.end(), text.begin(), text.end());
    image_.strings.push_back('\0');
    strings_[text] = ofs;
    return ofs;
}

// Appends zeroed words to the global block and returns the index of the first. While a function is
// open its local count is stretched to the new end, so constants created in its body are counted
// too.
int Builder::AllocGlobal(int words)
{
    int ofs = static_cast<int>(image_.globals.size());
    // Statement operands are signed 16-bit values, so word 32767 is the last one an instruction
    // can address.
    if (ofs + words > 32768) throw Error{"global block full (32768 words)"};
    image_.globals.resize(ofs + words, 0);
    if (current_ >= 0) {
        ProgsFunction& f = image_.functions[current_];
        f.locals = static_cast<int32_t>(image_.globals.size()) - f.parm_start;
    }
    return ofs;
}

int Builder::AddDef(std::vector<ProgsDefinition>& table, uint16_t type, int ofs, const std::string& name)
{
    table.push_back({type, static_cast<uint16_t>(ofs), String(name)});
    return static_cast<int>(table.size()) - 1;
}

// Globals, fields and functions share one name table, so a name can be used once among the three.
// Locals are kept in a table of their own and may repeat a global's name.
int Builder::Global(const std::string& name, uint16_t type, bool save)
{
    if (globals_.count(name)) throw Error{"'" + name + "' is already declared"};
    int ofs = AllocGlobal(PR_TypeSize(type));
    AddDef(image_.globaldefs, static_cast<uint16_t>(type | (save ? DEF_SAVEGLOBAL : 0)), ofs, name);
    globals_[name] = {ofs, type};
    return ofs;
}

// Constants are found again by their bits, so equal ones share a word: #1 and $0x3f800000 are the
// same global. Positive and negative zero stay apart, and a NaN matches itself. Since the word is
// shared, an instruction that stored into it would change the constant wherever it is used.
int Builder::WordConst(uint32_t word)
{
    auto found = word_consts_.find(word);
    if (found != word_consts_.end()) return found->second;
    int ofs = AllocGlobal(1);
    image_.globals[ofs] = word;
    AddDef(image_.globaldefs, ev_float, ofs, "IMMEDIATE");
    word_consts_[word] = ofs;
    return ofs;
}

int Builder::FloatConst(float value) { return WordConst(FloatBits(value)); }

// Kept apart from the word constants, because a string constant holds an offset and needs a
// definition of type string even if a raw word has the same value.
int Builder::StringConst(const std::string& text)
{
    auto found = string_consts_.find(text);
    if (found != string_consts_.end()) return found->second;
    int ofs = AllocGlobal(1);
    image_.globals[ofs] = static_cast<uint32_t>(String(text));
    AddDef(image_.globaldefs, ev_string, ofs, "IMMEDIATE");
    string_consts_[text] = ofs;
    return ofs;
}

// The three words are adjacent, as vector instructions expect, and the lookup compares the bits of
// all three. The components are not shared with single float constants.
int Builder::VectorConst(float x, float y, float z)
{
    std::vector<uint32_t> key = {FloatBits(x), FloatBits(y), FloatBits(z)};
    auto found = vector_consts_.find(key);
    if (found != vector_consts_.end()) return found->second;
    int ofs = AllocGlobal(3);
    for (int i = 0; i < 3; i++) image_.globals[ofs + i] = key[i];
    AddDef(image_.globaldefs, ev_vector, ofs, "IMMEDIATE");
    vector_consts_[key] = ofs;
    return ofs;
}

// Reserves words in the entity block and creates a global that holds their offset. The return
// value is the word in the entity, not the index of that global. A vector moves the next field on
// by three words.
int Builder::Field(const std::string& name, uint16_t type)
{
    if (globals_.count(name)) throw Error{"'" + name + "' is already declared"};
    int word = next_field_;
    // A definition stores its offset in 16 bits.
    if (word + PR_TypeSize(type) > 65535) throw Error{"field block full"};
    next_field_ += PR_TypeSize(type);
    image_.entity_fields = next_field_;
    AddDef(image_.fielddefs, type, word, name);
    int g = AllocGlobal(1);
    image_.globals[g] = static_cast<uint32_t>(word);
    AddDef(image_.globaldefs, ev_field, g, name);
    globals_[name] = {g, ev_field};
    return word;
}

// Returns the global that holds a function's index, creating it on first use. It stays 0 until
// Builtin or BeginFunction stores the index, which is what allows a call to a function defined
// later. An entry global such as StartFrame already exists with function type, so defining a
// function of that name fills it.
int Builder::FunctionGlobal(const std::string& name)
{
    auto found = globals_.find(name);
    if (found != globals_.end()) {
        if (found->second.type != ev_function) throw Error{"'" + name + "' is not a function"};
        return found->second.ofs;
    }
    // Function globals live outside any function's local block.
    int saved = current_;
    current_ = -1;
    int ofs = AllocGlobal(1);
    current_ = saved;
    if (saved >= 0) {
        ProgsFunction& f = image_.functions[saved];
        f.locals = static_cast<int32_t>(image_.globals.size()) - f.parm_start;
    }
    AddDef(image_.globaldefs, ev_function, ofs, name);
    globals_[name] = {ofs, ev_function};
    return ofs;
}

// A builtin has no code. Its number is stored negated as the first statement, so number 3 becomes
// -3, and that is how it is told apart from a function with statements. Zero is refused because it
// has no negative form.
int Builder::Builtin(const std::string& name, int number)
{
    if (functions_.count(name)) throw Error{"function '" + name + "' is already defined"};
    if (number <= 0) throw Error{"builtin number must be positive"};
    ProgsFunction f{};
    f.first_statement = -number;
    f.s_name = String(name);
    f.s_file = String(source_file_);
    image_.functions.push_back(f);
    int index = static_cast<int>(image_.functions.size()) - 1;
    functions_[name] = index;
    image_.globals[FunctionGlobal(name)] = static_cast<uint32_t>(index);
    return index;
}

// Locals are searched first, so inside a function they hide globals of the same name. The symbol
// is not written when nothing is found.
bool Builder::Lookup(const std::string& name, Symbol* symbol) const
{
    auto local = locals_.find(name);
    if (current_ >= 0 && local != locals_.end()) {
        *symbol = local->second;
        return true;
    }
    auto global = globals_.find(name);
    if (global == globals_.end()) return false;
    *symbol = global->second;
    return true;
}

int Builder::FunctionIndex(const std::string& name) const
{
    auto found = functions_.find(name);
    return found == functions_.end() ? -1 : found->second;
}

// Opens a function; Local, Temp and Emit apply to it until EndFunction closes it. Functions cannot
// be nested, because a single index tracks the open one.
int Builder::BeginFunction(const std::string& name, const std::vector<Param>& params)
{
    if (current_ >= 0) throw Error{"function inside a function"};
    if (functions_.count(name)) throw Error{"function '" + name + "' is already defined"};
    if (params.size() > MAX_PARMS) throw Error{"more than 8 parameters"};
    // This may add a word to the global block, so it has to come before parm_start is read;
    // otherwise the first parameter would not lie at parm_start.
    int global = FunctionGlobal(name);
    ProgsFunction f{};
    f.first_statement = static_cast<int32_t>(image_.statements.size());
    f.parm_start = static_cast<int32_t>(image_.globals.size());
    f.s_name = String(name);
    f.s_file = String(source_file_);
    f.numparms = static_cast<int32_t>(params.size());
    // Sizes are in words. For a vector followed by a float they are 3 and 1, with the vector at
    // parm_start and the float at parm_start + 3.
    for (size_t i = 0; i < params.size(); i++) f.parm_size[i] = static_cast<uint8_t>(PR_TypeSize(params[i].type));
    image_.functions.push_back(f);
    current_ = static_cast<int>(image_.functions.size()) - 1;
    // The name is registered before the body is assembled, so a function can call itself.
    functions_[name] = current_;
    image_.globals[global] = static_cast<uint32_t>(current_);
    locals_.clear();
    label_targets_.clear();
    fixups_.clear();
    // Parameters are declared before anything else is allocated, which puts them next to each
    // other at the start of the local block. Local needs the function to be open, so this has to
    // follow the setting of current_.
    for (const Param& p : params) Local(p.name, p.type);
    return current_;
}

// The name needs to be unique within the function alone. The storage is ordinary global words with
// a fixed address, not a stack slot.
int Builder::Local(const std::string& name, uint16_t type)
{
    if (current_ < 0) throw Error{"local outside a function"};
    if (locals_.count(name)) throw Error{"'" + name + "' is already declared"};
    int ofs = AllocGlobal(PR_TypeSize(type));
    AddDef(image_.globaldefs, type, ofs, name);
    locals_[name] = {ofs, type};
    return ofs;
}

// Gives unnamed words without a definition. Each call takes new ones, and they are not reused
// later in the function.
int Builder::Temp(int words)
{
    if (current_ < 0) throw Error{"temporary outside a function"};
    return AllocGlobal(words);
}

// Returns the index of the new statement, which EmitJump records so that the distance can be
// filled in later.
int Builder::Emit(uint16_t op, int a, int b, int c)
{
    if (current_ < 0) throw Error{"instruction outside a function"};
    image_.statements.push_back({op, static_cast<int16_t>(a), static_cast<int16_t>(b), static_cast<int16_t>(c)});
    return static_cast<int>(image_.statements.size()) - 1;
}

Label Builder::NewLabel()
{
    // A target of -1 means not placed yet. Label numbers restart with each function, because
    // EndFunction clears the list, so a label must not be kept past the end of its function.
    label_targets_.push_back(-1);
    return Label{static_cast<int>(label_targets_.size()) - 1};
}

void Builder::Bind(Label label)
{
    if (label.id < 0 || label.id >= static_cast<int>(label_targets_.size())) throw Error{"unknown label"};
    // The label marks the statement that will be emitted next. When none follows, EndFunction adds
    // a DONE for it to point at.
    label_targets_[label.id] = static_cast<int>(image_.statements.size());
}

int Builder::EmitJump(uint16_t op, int a, Label target)
{
    // GOTO keeps its distance in operand a. The other jumps need a for the value they test and
    // keep the distance in b. The distance stays 0 until EndFunction resolves it, so a label may
    // be placed after the jump.
    if (op == OP_GOTO) {
        int s = Emit(op, 0, 0, 0);
        fixups_.push_back({s, 0, target.id});
        return s;
    }
    int s = Emit(op, a, 0, 0);
    fixups_.push_back({s, 1, target.id});
    return s;
}

// Copies the arguments to the parameter slots from left to right and then emits the call, so two
// arguments give two stores and a CALL2. An argument that is itself a PARM slot is read after the
// stores before it, and may hold a new value by then.
void Builder::Call(int function_global, const std::vector<Symbol>& args)
{
    if (args.size() > MAX_PARMS) throw Error{"more than 8 arguments"};
    for (size_t k = 0; k < args.size(); k++) {
        uint16_t op;
        // The save flag is removed so that it does not hide the type. Vectors need the three-word
        // store; types without a case, such as raw words, go through the one-word float store.
        switch (args[k].type & ~DEF_SAVEGLOBAL) {
        case ev_vector: op = OP_STORE_V; break;
        case ev_string: op = OP_STORE_S; break;
        case ev_entity: op = OP_STORE_ENT; break;
        case ev_field: op = OP_STORE_FLD; break;
        case ev_function: op = OP_STORE_FNC; break;
        default: op = OP_STORE_F; break;
        }
        Emit(op, args[k].ofs, OFS_PARM(static_cast<int>(k)));
    }
    Emit(static_cast<uint16_t>(OP_CALL0 + args.size()), function_global);
}

void Builder::EndFunction()
{
    if (current_ < 0) throw Error{"end outside a function"};
    // The targets are known now, so each recorded jump gets its distance, counted from the jump
    // itself: from statement 10 to 14 it is 4, and back to 7 it is -3.
    for (const Fixup& fix : fixups_) {
        if (fix.label < 0 || fix.label >= static_cast<int>(label_targets_.size()) || label_targets_[fix.label] < 0)
            throw Error{"jump to a label that is never placed"};
        int distance = label_targets_[fix.label] - fix.statement;
        // The operand has 16 bits, so a longer jump would be cut to a wrong distance.
        if (distance < -32768 || distance > 32767) throw Error{"jump too far"};
        ProgsStatement& s = image_.statements[fix.statement];
        (fix.operand == 0 ? s.a : s.b) = static_cast<int16_t>(distance);
    }
    ProgsFunction& f = image_.functions[current_];
    int count = static_cast<int>(image_.statements.size()) - f.first_statement;
    bool bound_at_end = false;
    // A label may stand after the last instruction. The jump then needs a statement there, even if
    // the one before it is a RETURN; without it the jump would land in the next function.
    for (int target : label_targets_) bound_at_end |= target == static_cast<int>(image_.statements.size());
    // An empty function has no last statement of its own, and the one at the end of the list
    // belongs to something else. ADD_F stands in as an opcode that does not end a function.
    uint16_t last = count > 0 ? image_.statements.back().op : static_cast<uint16_t>(OP_ADD_F);
    if (count == 0 || bound_at_end || (last != OP_DONE && last != OP_RETURN)) Emit(OP_DONE);
    f.locals = static_cast<int32_t>(image_.globals.size()) - f.parm_start;
    // Closes the function. Names, labels and recorded jumps are dropped, because they have no
    // meaning in the next one.
    current_ = -1;
    locals_.clear();
    fixups_.clear();
    label_targets_.clear();
}

// Points an entry global at a function that must already be defined, since its index is copied
// here and not looked up again later.
void Builder::SetEntry(const std::string& entry_global, const std::string& function)
{
    auto found = globals_.find(entry_global);
    if (found == globals_.end() || found->second.type != ev_function)
        throw Error{"'" + entry_global + "' is not a function global"};
    int index = FunctionIndex(function);
    if (index < 0) throw Error{"no function '" + function + "'"};
    image_.globals[found->second.ofs] = static_cast<uint32_t>(index);
}

void Builder::SetGlobalWord(int ofs, uint32_t word)
{
    // Unlike AllocGlobal this does not grow the block, so the word must have been allocated
    // before.
    if (ofs < 0 || ofs >= static_cast<int>(image_.globals.size())) throw Error{"global word out of range"};
    image_.globals[ofs] = word;
}

void Builder::SetGlobalFloat(int ofs, float value) { SetGlobalWord(ofs, FloatBits(value)); }

std::vector<uint8_t> Builder::Build() const
{
    if (current_ >= 0) throw Error{"function not ended"};
    // RETURN and DONE copy three words even for a one-word value: pad the block so that the
    // last global can be returned.
    Image image = image_;
    size_t needed = image.globals.size();
    for (const ProgsStatement& s : image.statements) {
        // An opcode outside the table has no known operand kinds, so it cannot ask for padding.
        if (s.op >= OP_COUNT) continue;
        const OpcodeInfo& info = pr_opcodes[s.op];
        const OperandKind kinds[3] = {info.a, info.b, info.c};
        const int16_t values[3] = {s.a, s.b, s.c};
        for (int k = 0; k < 3; k++) {
            // A jump operand is a distance and not a global index, and a negative value is not an
            // index either.
            if (kinds[k] == OperandKind::Jump || values[k] < 0) continue;
            // With 100 globals, an operand three words wide at word 99 reads up to word 101, so
            // the block grows to 102 words.
            needed = std::max(needed, static_cast<size_t>(values[k] + PR_OperandWidth(kinds[k])));
        }
    }
    image.globals.resize(needed, 0);
    return Serialize(image);
}

// ---------------------------------------------------------------------------------------------
// Text assembler

namespace {

// Word stands for anything unquoted: directives, names, numbers and labels. Later code tells them
// apart by their first character.
enum class TokKind { Word, String, Vector, Comma, Open, Close, Colon, Equals };

struct Token {
    TokKind kind;
    std::string text;
};

// An error without a position. Assembler::Run catches it and adds the file name and the line
// number.
struct LineError {
    std::string text;
};

// Signs and dots belong to words, so a number like -1.5e+3 and a directive like .func are one
// token each. The colon does not, so a label line is a word followed by a colon. The cast is
// needed because isalnum takes no negative values.
bool WordChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-' || c == '+' || c == '#' ||
           c == '%' || c == '@' || c == '$';
}

// Splits one line into tokens; no token spans two lines. Carriage returns count as blanks, so
// files with either line ending can be read. A semicolon ends the line here but not inside a
// quoted text, which its own branch consumes whole.
std::vector<Token> Tokenize(const std::string& line)
{
    std::vector<Token> tokens;
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == ';') break;
        if (c == ' ' || c == '\t' || c == '\r') {
            i++;
        } else if (c == '"') {
            std::string text;
            i++;
            bool closed = false;
            while (i < line.size()) {
                char d = line[i++];
                if (d == '"') {
                    closed = true;
                    break;
                }
                if (d == '\\' && i < line.size()) {
                    // n, t and x are special after a backslash. Another character stands for
                    // itself, which covers the escaped quote and the escaped backslash.
                    char e = line[i++];
                    if (e == 'n') text += '\n';
                    else if (e == 't') text += '\t';
                    else if (e == 'x' && i + 1 < line.size() + 1) {
                        std::string hex = line.substr(i, 2);
                        char* end = nullptr;
                        long value = std::strtol(hex.c_str(), &end, 16);
                        // Both characters must be hex digits, so \x41 gives A, while \x4g or a
                        // text that ends after one digit is an error.
                        if (hex.size() != 2 || *end) throw LineError{"bad \\x escape"};
                        text += static_cast<char>(value);
                        i += 2;
                    } else text += e;
                } else text += d;
            }
            if (!closed) throw LineError{"unterminated string"};
            tokens.push_back({TokKind::String, text});
        } else if (c == '\'') {
            size_t end = line.find('\'', i + 1);
            if (end == std::string::npos) throw LineError{"unterminated vector"};
            // The inside of a vector is kept as it stands and is checked by ParseVectorText where
            // it is used.
            tokens.push_back({TokKind::Vector, line.substr(i + 1, end - i - 1)});
            i = end + 1;
        } else if (c == ',') {
            tokens.push_back({TokKind::Comma, ","});
            i++;
        } else if (c == '(') {
            tokens.push_back({TokKind::Open, "("});
            i++;
        } else if (c == ')') {
            tokens.push_back({TokKind::Close, ")"});
            i++;
        } else if (c == ':') {
            tokens.push_back({TokKind::Colon, ":"});
            i++;
        } else if (c == '=') {
            tokens.push_back({TokKind::Equals, "="});
            i++;
        } else if (WordChar(c)) {
            size_t start = i;
            while (i < line.size() && WordChar(line[i])) i++;
            tokens.push_back({TokKind::Word, line.substr(start, i - start)});
        } else {
            throw LineError{std::string("unexpected character '") + c + "'"};
        }
    }
    return tokens;
}

// Base 0 accepts decimal, 0x for hex and a leading 0 for octal, so 010 is 8. The text must be used
// up completely.
bool ParseLong(const std::string& text, long long* value)
{
    if (text.empty()) return false;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it, so an old value would look like an
    // error.
    errno = 0;
    long long v = std::strtoll(text.c_str(), &end, 0);
    if (*end || errno) return false;
    *value = v;
    return true;
}

// Handles the special values by name and leaves the rest to strtof, which must consume the whole
// text, so "1.5x" is refused. The output is written on success alone.
bool ParseFloatText(const std::string& text, float* value)
{
    if (text == "nan") {
        *value = std::nanf("");
        return true;
    }
    if (text == "inf" || text == "+inf") {
        *value = INFINITY;
        return true;
    }
    if (text == "-inf") {
        *value = -INFINITY;
        return true;
    }
    if (text.empty()) return false;
    char* end = nullptr;
    float v = std::strtof(text.c_str(), &end);
    if (*end) return false;
    *value = v;
    return true;
}

// Takes exactly three numbers separated by blanks; a fourth part makes it fail. Components read
// before a bad one have already been written, so the output must be ignored on failure.
bool ParseVectorText(const std::string& text, float out[3])
{
    std::istringstream in(text);
    std::string part;
    for (int i = 0; i < 3; i++) {
        if (!(in >> part) || !ParseFloatText(part, &out[i])) return false;
    }
    return !(in >> part);
}

// Limits the value to 32 bits; callers that store it in fewer bits check the narrower range
// themselves. The second argument names the value in the error text.
int ParseInt(const std::string& text, const char* what)
{
    long long v;
    if (!ParseLong(text, &v) || v < INT32_MIN || v > INT32_MAX) throw LineError{std::string("bad ") + what + " '" + text + "'"};
    return static_cast<int>(v);
}

// Looks through the opcode table first, then takes DIV as a short form of the float division. OP_n
// names an opcode by number up to 65535, which lets the raw form carry opcodes that the table does
// not have. The result is -1 when nothing fits.
int OpcodeByMnemonic(const std::string& name)
{
    for (int op = 0; op < OP_COUNT; op++) {
        if (name == pr_opcodes[op].mnemonic) return op;
    }
    if (name == "DIV") return OP_DIV_F;
    if (name.rfind("OP_", 0) == 0) {
        long long v;
        if (ParseLong(name.substr(3), &v) && v >= 0 && v <= 65535) return static_cast<int>(v);
    }
    return -1;
}

// Splits operand tokens at commas; each operand is one or two tokens ("branch N").
std::vector<std::vector<Token>> SplitOperands(const std::vector<Token>& tokens, size_t from)
{
    std::vector<std::vector<Token>> operands;
    // An instruction without operands gives an empty list, not a list with one empty operand.
    if (from >= tokens.size()) return operands;
    operands.emplace_back();
    for (size_t i = from; i < tokens.size(); i++) {
        if (tokens[i].kind == TokKind::Comma) {
            if (operands.back().empty()) throw LineError{"empty operand"};
            operands.emplace_back();
        } else operands.back().push_back(tokens[i]);
    }
    // Catches a comma at the end of the line; a doubled comma is caught in the loop.
    if (operands.back().empty()) throw LineError{"empty operand"};
    return operands;
}

// Assembles a source text line by line in one pass. In the normal form it drives a Builder; after
// .raw it fills an Image directly and the Builder is not used. Names that may be defined later,
// such as labels and called functions, are recorded with their line and checked at .end or at the
// end of the source. An object is meant for one source, since its maps and line counter are not
// reset.
class Assembler {
public:
    Assembler(std::string file, std::optional<Layout> layout) : file_(std::move(file)), forced_(layout) {}

    // Stops at the first error. Errors of the parser and of the Builder both leave here as an
    // Error with file name and line.
    std::vector<uint8_t> Run(const std::string& source)
    {
        std::istringstream in(source);
        std::string line;
        while (std::getline(in, line)) {
            line_++;
            try {
                Line(line);
            } catch (const LineError& e) {
                Fail(e.text);
            } catch (const Error& e) {
                Fail(e.text);
            }
        }
        // Errors about the end of the source point one line past the last one.
        line_++;
        if (raw_) return Serialize(raw_image_);
        if (builder_ && builder_->InFunction()) Fail("function '" + function_name_ + "' has no .end");
        // Creates the Builder if no line did, so an empty source gives a program with the system
        // definitions alone.
        Builder& b = Get();
        // These functions were called before they were defined. A global exists for each, but
        // without a definition it would still hold 0. The line is set back to the first call so
        // that the message points there.
        for (const auto& [name, line] : called_) {
            if (b.FunctionIndex(name) < 0) {
                line_ = line;
                Fail("function '" + name + "' is never defined");
            }
        }
        return b.Build();
    }

private:
    [[noreturn]] void Fail(const std::string& text) { throw Error{file_ + ":" + std::to_string(line_) + ": " + text}; }

    // The Builder is created on first need, because its constructor already lays out the system
    // fields and must know the layout. A layout given by the caller wins over the .layout
    // directive. The directory is removed from the file name, so "a/b.qasm" is recorded as
    // "b.qasm".
    Builder& Get()
    {
        if (!builder_) {
            builder_.emplace(forced_ ? *forced_ : layout_);
            std::string base = file_;
            size_t slash = base.find_last_of('/');
            if (slash != std::string::npos) base = base.substr(slash + 1);
            builder_->SetSourceFile(base);
        }
        return *builder_;
    }

    void Line(const std::string& line)
    {
        std::vector<Token> t = Tokenize(line);
        if (t.empty()) return;
        if (t[0].kind != TokKind::Word) throw LineError{"expected a directive, a label or an instruction"};
        const std::string& head = t[0].text;
        if (head == ".raw") {
            if (builder_ || raw_) throw LineError{".raw must come first"};
            raw_ = true;
            raw_image_ = Image{};
            return;
        }
        // From .raw on, the other directives have a different meaning, so no later line reaches
        // the code below.
        if (raw_) return RawLine(t);
        if (head == ".layout") {
            if (builder_) throw LineError{".layout must come before any declaration"};
            if (t.size() != 2) throw LineError{".layout takes enhanced or compatible"};
            if (t[1].text == "enhanced") layout_ = Layout::Enhanced;
            else if (t[1].text == "compatible") layout_ = Layout::Compatible;
            else throw LineError{"unknown layout '" + t[1].text + "'"};
            return;
        }
        Builder& b = Get();
        if (head == ".builtin") {
            if (t.size() != 3) throw LineError{".builtin takes a name and a number"};
            int number = ParseInt(t[2].text, "builtin number");
            if (number <= 0 || number >= MAX_BUILTINS) throw LineError{"builtin number out of range"};
            b.Builtin(t[1].text, number);
        } else if (head == ".field") {
            if (t.size() != 3) throw LineError{".field takes a type and a name"};
            b.Field(t[2].text, Type(t[1].text));
        } else if (head == ".global") {
            Global(t);
        } else if (head == ".func") {
            Func(t);
        } else if (head == ".local") {
            if (!b.InFunction()) throw LineError{".local outside a function"};
            if (t.size() != 3) throw LineError{".local takes a type and a name"};
            b.Local(t[2].text, Type(t[1].text));
        } else if (head == ".end") {
            if (!b.InFunction()) throw LineError{".end outside a function"};
            // Checked before EndFunction, whose own error for an unplaced label could name neither
            // the label nor the line. The line is set back to the label's first use.
            for (const auto& [name, use_line] : label_uses_) {
                if (!labels_.count(name)) {
                    line_ = use_line;
                    throw LineError{"undefined label @" + name};
                }
            }
            b.EndFunction();
            labels_.clear();
            label_uses_.clear();
        } else if (head == ".entry") {
            if (t.size() != 3) throw LineError{".entry takes an entry global and a function"};
            b.SetEntry(t[1].text, t[2].text);
        } else if (head[0] == '@') {
            if (t.size() != 2 || t[1].kind != TokKind::Colon) throw LineError{"a label is written @name:"};
            if (!b.InFunction()) throw LineError{"label outside a function"};
            std::string name = head.substr(1);
            if (labels_.count(name)) throw LineError{"label @" + name + " placed twice"};
            // A jump earlier in the function may already have created this label, so the same
            // number has to be found again and then bound to the next statement.
            labels_[name] = LabelFor(name);
            b.Bind(labels_[name]);
        } else if (head[0] == '.') {
            throw LineError{"unknown directive " + head};
        } else {
            Instruction(t);
        }
    }

    uint16_t Type(const std::string& name)
    {
        uint16_t type;
        if (!TypeFromName(name, &type)) throw LineError{"unknown type '" + name + "'"};
        return type;
    }

    // Parses a global with its optional save word and value. The global is declared before the
    // value is examined; a bad value ends the assembly, so no half-set global is written out.
    void Global(const std::vector<Token>& t)
    {
        Builder& b = Get();
        if (b.InFunction()) throw LineError{".global inside a function (use .local)"};
        if (t.size() < 3) throw LineError{".global takes a type and a name"};
        uint16_t type = Type(t[1].text);
        size_t i = 3;
        bool save = false;
        if (i < t.size() && t[i].kind == TokKind::Word && t[i].text == "save") {
            save = true;
            i++;
        }
        int ofs = b.Global(t[2].text, type, save);
        if (i == t.size()) return;
        // An equals sign and one value must be all that is left on the line.
        if (t[i].kind != TokKind::Equals || i + 2 != t.size()) throw LineError{"expected = value"};
        const Token& v = t[i + 1];
        if (type == ev_string && v.kind == TokKind::String) {
            // A string global holds an offset into the string block, not the text.
            b.SetGlobalWord(ofs, static_cast<uint32_t>(b.String(v.text)));
        } else if (type == ev_vector && v.kind == TokKind::Vector) {
            float xyz[3];
            if (!ParseVectorText(v.text, xyz)) throw LineError{"bad vector '" + v.text + "'"};
            for (int k = 0; k < 3; k++) b.SetGlobalFloat(ofs + k, xyz[k]);
        } else if (v.kind == TokKind::Word && (type == ev_float)) {
            float f;
            if (!ParseFloatText(v.text, &f)) throw LineError{"bad number '" + v.text + "'"};
            // Values are accepted for string, vector and float globals; a value for another type
            // ends in the error below.
            b.SetGlobalFloat(ofs, f);
        } else {
            throw LineError{"value does not fit the type"};
        }
    }

    void Func(const std::vector<Token>& t)
    {
        Builder& b = Get();
        if (b.InFunction()) throw LineError{"function '" + function_name_ + "' has no .end"};
        if (t.size() < 2 || t[1].kind != TokKind::Word) throw LineError{".func takes a name"};
        std::vector<Param> params;
        size_t i = 2;
        if (i < t.size() && t[i].kind == TokKind::Open) {
            i++;
            while (i < t.size() && t[i].kind != TokKind::Close) {
                if (i + 1 >= t.size() || t[i].kind != TokKind::Word || t[i + 1].kind != TokKind::Word)
                    throw LineError{"a parameter is written TYPE NAME"};
                params.push_back({Type(t[i].text), t[i + 1].text});
                i += 2;
                // The comma between parameters is skipped if present and is not required.
                if (i < t.size() && t[i].kind == TokKind::Comma) i++;
            }
            if (i >= t.size()) throw LineError{"missing )"};
            i++;
        }
        if (i < t.size()) {
            if (t[i].kind != TokKind::Colon || i + 2 != t.size()) throw LineError{"expected : TYPE"};
            // The result type is checked for being a known name and is not stored, because the
            // function record has no place for it.
            Type(t[i + 1].text);
        }
        function_name_ = t[1].text;
        b.BeginFunction(function_name_, params);
        labels_.clear();
        label_uses_.clear();
    }

    // Gives the number of a label in the current function, creating it on first use by either a
    // jump or a placement. The map is not cleared between functions while label numbers restart,
    // so an entry counts only if it was made under the same function name. Function names are
    // unique, which makes that test sufficient.
    Label LabelFor(const std::string& name)
    {
        auto found = all_labels_.find(name);
        if (found != all_labels_.end() && found->second.first == function_name_) return found->second.second;
        Label label = Get().NewLabel();
        all_labels_[name] = {function_name_, label};
        return label;
    }

    // Turns one written operand into a global word and its type. Quoted texts, vectors, # and $
    // make or reuse constants, then come the fixed names, then declared names, then temporaries. A
    // name that is still unknown is accepted only where the instruction expects a function.
    Symbol Operand(const std::vector<Token>& op, OperandKind kind)
    {
        Builder& b = Get();
        if (op.size() != 1) throw LineError{"bad operand"};
        const Token& t = op[0];
        if (t.kind == TokKind::String) return {b.StringConst(t.text), ev_string};
        if (t.kind == TokKind::Vector) {
            float xyz[3];
            if (!ParseVectorText(t.text, xyz)) throw LineError{"bad vector '" + t.text + "'"};
            return {b.VectorConst(xyz[0], xyz[1], xyz[2]), ev_vector};
        }
        if (t.kind != TokKind::Word) throw LineError{"bad operand"};
        const std::string& w = t.text;
        if (w[0] == '#') {
            float f;
            if (!ParseFloatText(w.substr(1), &f)) throw LineError{"bad number '" + w + "'"};
            return {b.FloatConst(f), ev_float};
        }
        if (w[0] == '$') {
            long long v;
            // The range covers signed and unsigned spelling, so $-1 and $0xffffffff give the same
            // word.
            if (!ParseLong(w.substr(1), &v) || v < INT32_MIN || v > UINT32_MAX) throw LineError{"bad word '" + w + "'"};
            return {b.WordConst(static_cast<uint32_t>(v)), ev_void};
        }
        if (w[0] == '%') {
            int index = ParseInt(w.substr(1), "global index");
            if (index < -32768 || index > 32767) throw LineError{"global index out of range"};
            // Void marks a word of unknown type, which passes the vector check in Instruction.
            return {index, ev_void};
        }
        // RET and the PARM names are matched before the lookup, so a declaration of the same name
        // cannot replace them.
        if (w == "RET") return {OFS_RETURN, ev_void};
        if (w.size() == 5 && w.rfind("PARM", 0) == 0 && w[4] >= '0' && w[4] <= '7') return {OFS_PARM(w[4] - '0'), ev_void};
        Symbol s;
        if (b.Lookup(w, &s)) return s;
        // A temporary is declared as a local by its first use and found by the lookup above from
        // then on. Thus tmp1 is one word throughout a function and another word in the next
        // function. A bare tmp works as well, but tmpx does not, because the rest must be digits.
        bool vtemp = w.rfind("vtmp", 0) == 0;
        if ((w.rfind("tmp", 0) == 0 || vtemp) && b.InFunction()) {
            std::string digits = w.substr(vtemp ? 4 : 3);
            if (digits.find_first_not_of("0123456789") == std::string::npos) {
                uint16_t type = vtemp ? ev_vector : ev_float;
                b.Local(w, type);
                b.Lookup(w, &s);
                return s;
            }
        }
        if (kind == OperandKind::Function) {
            // Keeps the line of the first call, since emplace does not replace an entry. Run later
            // checks that the function was defined.
            called_.emplace(w, line_);
            return {b.FunctionGlobal(w), ev_function};
        }
        throw LineError{"'" + w + "' is not a declared global"};
    }

    // Assembles one instruction. CALL is a form of its own that expands to stores and a numbered
    // call; other mnemonics map to one statement, with operands matched to the slots the opcode
    // uses.
    void Instruction(const std::vector<Token>& t)
    {
        Builder& b = Get();
        if (!b.InFunction()) throw LineError{"instruction outside a function"};
        const std::string& name = t[0].text;
        std::vector<std::vector<Token>> ops = SplitOperands(t, 1);
        if (name == "CALL") {
            if (ops.empty()) throw LineError{"CALL takes a function"};
            // Nine operands are the function and its eight arguments.
            if (ops.size() > 9) throw LineError{"more than 8 arguments"};
            Symbol fn = Operand(ops[0], OperandKind::Function);
            std::vector<Symbol> args;
            for (size_t k = 1; k < ops.size(); k++) args.push_back(Operand(ops[k], OperandKind::Word));
            b.Call(fn.ofs, args);
            return;
        }
        int op = OpcodeByMnemonic(name);
        if (op < 0) throw LineError{"unknown instruction '" + name + "'"};
        const OperandKind none = OperandKind::None;
        OperandKind kinds[3] = {none, none, none};
        // An opcode outside the table has no known slots, so it is written without operands.
        if (op < OP_COUNT) {
            kinds[0] = pr_opcodes[op].a;
            kinds[1] = pr_opcodes[op].b;
            kinds[2] = pr_opcodes[op].c;
        }
        int used = 0;
        for (OperandKind k : kinds) used += k != none;
        if (static_cast<int>(ops.size()) != used)
            throw LineError{name + " takes " + std::to_string(used) + " operand" + (used == 1 ? "" : "s")};
        int values[3] = {0, 0, 0};
        std::string label;
        int label_slot = -1;
        size_t next = 0;
        for (int slot = 0; slot < 3; slot++) {
            if (kinds[slot] == none) continue;
            // The written operands advance only at slots that are in use. If an opcode uses a and
            // c, the second operand goes to c.
            const std::vector<Token>& o = ops[next++];
            if (kinds[slot] == OperandKind::Jump) {
                if (o.size() == 2 && o[0].text == "branch") {
                    int d = ParseInt(o[1].text, "distance");
                    if (d < -32768 || d > 32767) throw LineError{"distance out of range"};
                    // A written distance is stored as it is and is not checked against the
                    // function's length; only labels are resolved at the end.
                    values[slot] = d;
                } else if (o.size() == 1 && o[0].kind == TokKind::Word && o[0].text[0] == '@') {
                    label = o[0].text.substr(1);
                    label_slot = slot;
                } else throw LineError{"a jump takes @label or branch N"};
                continue;
            }
            Symbol s = Operand(o, kinds[slot]);
            // RETURN and DONE always copy three words, whatever the type returned.
            bool vector_kind = (kinds[slot] == OperandKind::Vector || kinds[slot] == OperandKind::VectorOut) &&
                               op != OP_RETURN && op != OP_DONE;
            // Guards against a three-word access to a smaller global, which would touch its
            // neighbours. Void operands, such as RET, PARM0 or %40, carry no type and are let
            // through.
            if (vector_kind && s.type != ev_void && (s.type & ~DEF_SAVEGLOBAL) != ev_vector)
                throw LineError{"operand " + std::to_string(slot + 1) + " of " + name + " must be a vector"};
            values[slot] = s.ofs;
        }
        if (label_slot >= 0) {
            if (!label_uses_.count(label)) label_uses_[label] = line_;
            // The distance is not known yet, so the Builder records the jump. The first value is
            // the tested operand, and GOTO ignores it.
            b.EmitJump(static_cast<uint16_t>(op), values[0], LabelFor(label));
        } else {
            b.Emit(static_cast<uint16_t>(op), values[0], values[1], values[2]);
        }
    }

    // ---- raw form
    int Index(const std::vector<Token>& t, size_t count)
    {
        // Raw entries repeat their index, which must equal the current table size, so a missing or
        // moved line is reported at once. For strings the index is a byte offset: after .string 0
        // "abc" the next one must be 4.
        if (t.size() < 2) throw LineError{t[0].text + " needs an index"};
        int index = ParseInt(t[1].text, "index");
        if (index != static_cast<int>(count))
            throw LineError{t[0].text + " " + t[1].text + " out of order (expected " + std::to_string(count) + ")"};
        return index;
    }

    // Reads "key value key value ..." pairs from position i into the named slots, all required.
    void Pairs(const std::vector<Token>& t, size_t i, std::initializer_list<std::pair<const char*, int32_t*>> slots)
    {
        // The pairs must appear in the order of the slots and nothing may follow them.
        for (const auto& [key, slot] : slots) {
            if (i + 1 >= t.size() || t[i].text != key) throw LineError{std::string("expected ") + key};
            *slot = ParseInt(t[i + 1].text, key);
            i += 2;
        }
        if (i != t.size()) throw LineError{"unexpected '" + t[i].text + "'"};
    }

    void RawLine(const std::vector<Token>& t)
    {
        Image& im = raw_image_;
        const std::string& head = t[0].text;
        if (head == ".header") {
            Pairs(t, 1, {{"version", &im.version}, {"crc", &im.crc}, {"entity_fields", &im.entity_fields}});
        } else if (head == ".string" || head == ".bytes") {
            Index(t, im.strings.size());
            if (t.size() != 3 || t[2].kind != TokKind::String) throw LineError{head + " takes an offset and a text"};
            im.strings.insert(im.strings.end(), t[2].text.begin(), t[2].text.end());
            // A .bytes entry gets no terminator; it holds the end of a string block whose last
            // text has none.
            if (head == ".string") im.strings.push_back('\0');
        } else if (head == ".statement") {
            Index(t, im.statements.size());
            if (t.size() < 3) throw LineError{".statement takes an opcode and three operands"};
            int op = OpcodeByMnemonic(t[2].text);
            if (op < 0) throw LineError{"unknown instruction '" + t[2].text + "'"};
            std::vector<std::vector<Token>> ops = SplitOperands(t, 3);
            if (ops.size() != 3) throw LineError{".statement takes three operands"};
            int16_t v[3];
            for (int k = 0; k < 3; k++) {
                const std::vector<Token>& o = ops[k];
                int value;
                // Both spellings store the same 16 bits; the word branch merely tells a reader
                // that the number is a distance.
                if (o.size() == 2 && o[0].text == "branch") value = ParseInt(o[1].text, "distance");
                else if (o.size() == 1 && o[0].text[0] == '%') value = ParseInt(o[0].text.substr(1), "operand");
                else throw LineError{"raw operands are %N or branch N"};
                if (value < -32768 || value > 32767) throw LineError{"operand out of range"};
                v[k] = static_cast<int16_t>(value);
            }
            im.statements.push_back({static_cast<uint16_t>(op), v[0], v[1], v[2]});
        } else if (head == ".function") {
            Index(t, im.functions.size());
            ProgsFunction f{};
            int32_t sizes[MAX_PARMS];
            // The line has the directive and its index, seven pairs of key and value, the word
            // "sizes" and the size list, so "sizes" is token 16.
            if (t.size() != 2 + 14 + 1 + MAX_PARMS || t[16].text != "sizes") throw LineError{"malformed .function"};
            // Pairs refuses tokens after its last pair, so it is given a copy that stops before
            // "sizes".
            std::vector<Token> head_part(t.begin(), t.begin() + 16);
            Pairs(head_part, 2, {{"first", &f.first_statement}, {"parm_start", &f.parm_start}, {"locals", &f.locals},
                                 {"profile", &f.profile}, {"name", &f.s_name}, {"file", &f.s_file},
                                 {"parms", &f.numparms}});
            for (int k = 0; k < MAX_PARMS; k++) {
                sizes[k] = ParseInt(t[17 + k].text, "parameter size");
                if (sizes[k] < 0 || sizes[k] > 255) throw LineError{"parameter size out of range"};
                f.parm_size[k] = static_cast<uint8_t>(sizes[k]);
            }
            im.functions.push_back(f);
        } else if (head == ".globaldef" || head == ".fielddef") {
            std::vector<ProgsDefinition>& table = head == ".globaldef" ? im.globaldefs : im.fielddefs;
            Index(t, table.size());
            int32_t type, ofs, name;
            Pairs(t, 2, {{"type", &type}, {"ofs", &ofs}, {"name", &name}});
            if (type < 0 || type > 65535 || ofs < 0 || ofs > 65535) throw LineError{"definition out of range"};
            table.push_back({static_cast<uint16_t>(type), static_cast<uint16_t>(ofs), name});
        } else if (head == ".global") {
            Index(t, im.globals.size());
            long long v;
            // ParseLong accepts hex, the form the dumper writes. Globals travel as raw words, so
            // no bits are lost through a float's decimal text.
            if (t.size() != 3 || !ParseLong(t[2].text, &v) || v < 0 || v > UINT32_MAX) throw LineError{"malformed .global"};
            im.globals.push_back(static_cast<uint32_t>(v));
        } else {
            throw LineError{"unknown raw directive " + head};
        }
    }

    std::string file_;
    std::optional<Layout> forced_;
    Layout layout_ = Layout::Enhanced;
    // Empty until the first declaration; .layout and .raw test it to see whether they come early
    // enough.
    std::optional<Builder> builder_;
    bool raw_ = false;
    Image raw_image_;
    int line_ = 0;
    std::string function_name_;
    // Labels placed so far in the current function, used to refuse a second placement and to find
    // missing ones at .end.
    std::map<std::string, Label> labels_;
    std::map<std::string, int> label_uses_;
    // The function name beside each label tells whether the entry belongs to the current function.
    std::map<std::string, std::pair<std::string, Label>> all_labels_;
    std::map<std::string, int> called_;
};

}  // namespace

std::vector<uint8_t> Assemble(const std::string& source, const std::string& file_name, std::optional<Layout> layout)
{
    return Assembler(file_name, layout).Run(source);
}

// ---------------------------------------------------------------------------------------------
// Dumper

namespace {

// Works on offsets that Parse has not checked: one outside the block gives "?", and a text without
// a terminator ends with the block.
std::string StringAt(const Image& im, int32_t ofs)
{
    if (ofs < 0 || ofs >= static_cast<int32_t>(im.strings.size())) return "?";
    const char* start = im.strings.data() + ofs;
    size_t room = im.strings.size() - ofs;
    const void* nul = std::memchr(start, 0, room);
    size_t length = nul ? static_cast<const char*>(nul) - start : room;
    return std::string(start, length);
}

// Names a global word for the dump's notes. The first definition at the offset wins, and the
// placeholder definition at word 0 is passed over. Without a definition, the parameter slots are
// recognised by their spacing of three words, so OFS_PARM0 + 6 is PARM2. The other two words of a
// slot have no name.
std::string GlobalName(const Image& im, int ofs)
{
    for (const ProgsDefinition& d : im.globaldefs) {
        if (d.ofs == ofs && !(d.ofs == 0 && d.s_name == 0)) return StringAt(im, d.s_name);
    }
    if (ofs == OFS_RETURN) return "RET";
    if (ofs >= OFS_PARM0 && ofs < RESERVED_OFS && (ofs - OFS_PARM0) % 3 == 0) return "PARM" + std::to_string((ofs - OFS_PARM0) / 3);
    return "";
}

std::string Hex(uint32_t word)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08x", word);
    return text;
}

}  // namespace

// Writes a program in the raw form, which Assemble turns back into the same tables. What follows a
// semicolon, such as names, jump targets and float values, is for the reader and is ignored on the
// way back. Table offsets appear only in such notes, because Serialize lays the tables out anew.
std::string Dump(const std::vector<uint8_t>& file)
{
    Image im = Parse(file);
    std::ostringstream out;
    int32_t header[15];
    for (int i = 0; i < 15; i++) header[i] = static_cast<int32_t>(GetWord(file, 4 * i));
    out << "; game program, " << file.size() << " bytes\n";
    out << "; version " << header[0] << "\n; crc " << header[1] << "\n";
    const char* names[] = {"statements", "globaldefs", "fielddefs", "functions", "strings", "globals"};
    // The header keeps offset and count in pairs from word 2 on; functions are the fourth pair,
    // words 8 and 9.
    for (int t = 0; t < 6; t++)
        out << "; num_" << names[t] << " " << header[3 + 2 * t] << " at " << header[2 + 2 * t] << "\n";
    out << "; entity_fields " << header[14] << "\n";
    out << ".raw\n";
    out << ".header version " << im.version << " crc " << im.crc << " entity_fields " << im.entity_fields << "\n";

    out << "\n; strings\n";
    size_t at = 0;
    // Each step passes one text and its terminator. A text without one reaches to the end of the
    // block, which ends the loop.
    while (at < im.strings.size()) {
        const char* start = im.strings.data() + at;
        const void* nul = std::memchr(start, 0, im.strings.size() - at);
        size_t length = nul ? static_cast<const char*>(nul) - start : im.strings.size() - at;
        out << (nul ? ".string " : ".bytes ") << at << " " << Escape(start, length) << "\n";
        at += length + (nul ? 1 : 0);
    }

    out << "\n; statements\n";
    for (size_t i = 0; i < im.statements.size(); i++) {
        const ProgsStatement& s = im.statements[i];
        OperandKind kinds[3] = {OperandKind::None, OperandKind::None, OperandKind::None};
        char number[48];
        // Used when the opcode is outside the table; OpcodeByMnemonic reads this form back.
        std::snprintf(number, sizeof(number), "OP_%u", static_cast<unsigned>(s.op));
        std::string mnemonic = number;
        if (s.op < OP_COUNT) {
            const OpcodeInfo& info = pr_opcodes[s.op];
            mnemonic = info.mnemonic;
            kinds[0] = info.a;
            kinds[1] = info.b;
            kinds[2] = info.c;
        }
        const int16_t ops[3] = {s.a, s.b, s.c};
        std::snprintf(number, sizeof(number), ".statement %zu ", i);
        std::string line = number;
        line += mnemonic;
        std::string note;
        for (int k = 0; k < 3; k++) {
            line += k ? ", " : " ";
            if (kinds[k] == OperandKind::Jump) {
                line += "branch ";
                line += std::to_string(ops[k]);
                note += " -> ";
                // The operand is relative, so the note adds the statement's own index: branch -3
                // in statement 10 shows 7.
                note += std::to_string(static_cast<long>(i) + ops[k]);
            } else {
                std::snprintf(number, sizeof(number), "%%%d", ops[k]);
                std::string index = number;
                line += index;
                // A slot the opcode does not use still has its value printed, so that the
                // statement is reproduced exactly, but it gets no note.
                if (kinds[k] != OperandKind::None) {
                    std::string n = GlobalName(im, ops[k]);
                    note += " ";
                    note += n.empty() ? index : n;
                }
            }
        }
        out << line << (note.empty() ? "" : "  ;" + note) << "\n";
    }

    out << "\n; functions\n";
    for (size_t i = 0; i < im.functions.size(); i++) {
        const ProgsFunction& f = im.functions[i];
        out << ".function " << i << " first " << f.first_statement << " parm_start " << f.parm_start << " locals "
            << f.locals << " profile " << f.profile << " name " << f.s_name << " file " << f.s_file << " parms "
            << f.numparms << " sizes";
        for (int k = 0; k < MAX_PARMS; k++) out << " " << static_cast<int>(f.parm_size[k]);
        out << "  ; " << StringAt(im, f.s_name);
        // Widened before the sign is changed, because the smallest 32-bit value has no positive
        // counterpart in 32 bits.
        if (f.first_statement < 0) out << " builtin " << -static_cast<int64_t>(f.first_statement);
        out << "\n";
    }

    auto defs = [&](const char* directive, const std::vector<ProgsDefinition>& table) {
        for (size_t i = 0; i < table.size(); i++) {
            const ProgsDefinition& d = table[i];
            out << directive << " " << i << " type " << d.type << " ofs " << d.ofs << " name " << d.s_name << "  ; "
                << ((d.type & DEF_SAVEGLOBAL) ? "save " : "") << TypeName(d.type) << " " << StringAt(im, d.s_name)
                << "\n";
        }
    };
    out << "\n; global definitions\n";
    defs(".globaldef", im.globaldefs);
    out << "\n; field definitions\n";
    defs(".fielddef", im.fielddefs);

    out << "\n; globals\n";
    for (size_t i = 0; i < im.globals.size(); i++) {
        std::string name = GlobalName(im, static_cast<int>(i));
        // The hex word is what the assembler reads. The float is printed beside it whatever the
        // type is, so for a string or function global it has no meaning.
        out << ".global " << i << " " << Hex(im.globals[i]) << "  ; " << FloatText(BitsFloat(im.globals[i]));
        if (!name.empty()) out << " " << name;
        out << "\n";
    }
    return out.str();
}

// ---------------------------------------------------------------------------------------------
// Fault variants

const char* FaultName(Fault fault)
{
    // The switch has no default, so a compiler can warn when a new fault has no name.
    switch (fault) {
    case Fault::StatementsPastEnd: return "statements past end";
    case Fault::GlobalDefsPastEnd: return "globaldefs past end";
    case Fault::FieldDefsPastEnd: return "fielddefs past end";
    case Fault::FunctionsPastEnd: return "functions past end";
    case Fault::StringsPastEnd: return "strings past end";
    case Fault::GlobalsPastEnd: return "globals past end";
    case Fault::NegativeCount: return "negative count";
    case Fault::OperandIsNumGlobals: return "operand = num_globals";
    case Fault::VectorOperandAtNumGlobalsMinus2: return "vector operand = num_globals - 2";
    case Fault::JumpToMinusOne: return "jump to -1";
    case Fault::JumpToNumStatements: return "jump to num_statements";
    case Fault::NineParameters: return "numparms 9";
    case Fault::LocalsPastGlobals: return "locals past globals";
    case Fault::FieldDefSaveGlobal: return "field def with DEF_SAVEGLOBAL";
    case Fault::DefOffsetPastBlock: return "def offset past its block";
    case Fault::HugeEntityFields: return "entity_fields 0x40000000";
    case Fault::LastStatementAddF: return "last statement ADD_F";
    case Fault::Opcode66: return "opcode 66";
    case Fault::Truncated59: return "file of 59 bytes";
    }
    return "?";
}

// Returns a copy of a program with one specific defect, for testing how a loader reacts. Offsets
// and counts are taken from the header without range checks, so the input must be a well-formed
// program. A fault that needs a certain kind of statement or function throws if the program has
// none.
std::vector<uint8_t> Corrupt(const std::vector<uint8_t>& file, Fault fault)
{
    std::vector<uint8_t> out = file;
    if (out.size() < sizeof(ProgsHeader)) throw Error{"no header to corrupt"};
    auto word = [&](int index) { return static_cast<int32_t>(GetWord(out, 4 * index)); };
    auto set_word = [&](int index, int32_t value) { PutWord(out, 4 * index, static_cast<uint32_t>(value)); };
    const int32_t size = static_cast<int32_t>(out.size());
    // Read once before the fault is applied, so later changes to the header do not affect them.
    const int32_t numglobals = word(13);
    const int32_t numstatements = word(3);
    auto last_statement_at = [&]() { return static_cast<size_t>(word(2)) + 8 * static_cast<size_t>(numstatements - 1); };
    auto find_statement = [&](auto predicate) -> size_t {
        // Starts after the placeholder DONE at statement 0 and returns the byte position of the
        // first match.
        for (int32_t i = 1; i < numstatements; i++) {
            size_t at = static_cast<size_t>(word(2)) + 8 * static_cast<size_t>(i);
            if (predicate(GetShort(out, at))) return at;
        }
        throw Error{"no statement of the kind needed"};
    };
    auto first_code_function = [&]() -> size_t {
        for (int32_t i = 1; i < word(9); i++) {
            size_t at = static_cast<size_t>(word(8)) + sizeof(ProgsFunction) * static_cast<size_t>(i);
            // A builtin has a negative first statement and function 0 has zero, so the test finds
            // a function with code.
            if (static_cast<int32_t>(GetWord(out, at)) > 0) return at;
        }
        throw Error{"no function with code"};
    };
    switch (fault) {
    // The table would start four bytes before the end of the file, where not even one 8-byte
    // statement fits.
    case Fault::StatementsPastEnd: set_word(2, size - 4); break;
    case Fault::GlobalDefsPastEnd: set_word(4, size - 4); break;
    case Fault::FieldDefsPastEnd: set_word(6, size - 4); break;
    case Fault::FunctionsPastEnd: set_word(8, size - 4); break;
    // Strings are counted in bytes, so the start itself is put beyond the end of the file.
    case Fault::StringsPastEnd: set_word(10, size + 1); break;
    case Fault::GlobalsPastEnd: set_word(12, size - 4); break;
    // Word 7 is the number of field definitions.
    case Fault::NegativeCount: set_word(7, -1); break;
    case Fault::OperandIsNumGlobals: {
        // operand b of a statement whose b is a read global word
        size_t at = find_statement([](uint16_t op) { return op < OP_COUNT && pr_opcodes[op].b == OperandKind::Word; });
        // Operand b is at bytes 4 and 5 of the statement. The count is the first index outside the
        // block: with 100 globals the last valid one is 99, and b becomes 100.
        out[at + 4] = static_cast<uint8_t>(numglobals);
        out[at + 5] = static_cast<uint8_t>(numglobals >> 8);
        break;
    }
    case Fault::VectorOperandAtNumGlobalsMinus2: {
        // operand a of the unused DONE at statement 0 is a vector read
        size_t at = static_cast<size_t>(word(2));
        // The first two words of the vector still lie inside and the third does not: with 100
        // globals it covers 98, 99 and 100.
        out[at + 2] = static_cast<uint8_t>(numglobals - 2);
        out[at + 3] = static_cast<uint8_t>((numglobals - 2) >> 8);
        break;
    }
    case Fault::JumpToMinusOne:
    case Fault::JumpToNumStatements: {
        size_t at = last_statement_at();
        int32_t index = numstatements - 1;
        // Distances count from the jump itself. With ten statements the last is number 9, so -10
        // leads to -1 and 1 leads to 10, the first number past the end.
        int32_t distance = fault == Fault::JumpToMinusOne ? -1 - index : numstatements - index;
        const uint16_t v[4] = {OP_GOTO, static_cast<uint16_t>(distance), 0, 0};
        for (int k = 0; k < 4; k++) {
            out[at + 2 * k] = static_cast<uint8_t>(v[k]);
            out[at + 2 * k + 1] = static_cast<uint8_t>(v[k] >> 8);
        }
        break;
    }
    // Byte 24 of the record is the seventh word, the parameter count.
    case Fault::NineParameters: PutWord(out, first_code_function() + 24, 9); break;
    // Byte 8 is the number of locals. The block starts above word 0, so as many locals as there
    // are globals reach past the end.
    case Fault::LocalsPastGlobals: PutWord(out, first_code_function() + 8, static_cast<uint32_t>(numglobals)); break;
    case Fault::FieldDefSaveGlobal: {
        size_t at = static_cast<size_t>(word(6)) + 8;  // field def 1
        // The type is stored low byte first, so this sets its highest bit, the save flag.
        out[at + 1] |= 0x80;
        break;
    }
    case Fault::DefOffsetPastBlock: {
        // Definition 0 is the placeholder, so the first real one is changed.
        size_t at = static_cast<size_t>(word(4)) + 8;  // global def 1
        out[at + 2] = static_cast<uint8_t>(numglobals);
        out[at + 3] = static_cast<uint8_t>(numglobals >> 8);
        break;
    }
    case Fault::HugeEntityFields: set_word(14, 0x40000000); break;
    case Fault::LastStatementAddF: {
        size_t at = last_statement_at();
        // The program then no longer ends in a statement that leaves the function.
        out[at] = OP_ADD_F;
        out[at + 1] = 0;
        break;
    }
    case Fault::Opcode66: {
        // The predicate accepts any opcode, so this is statement 1.
        size_t at = find_statement([](uint16_t) { return true; });
        out[at] = 66;
        out[at + 1] = 0;
        break;
    }
    // The header has fifteen 4-byte words, 60 bytes, so the file is one byte too short to hold it.
    case Fault::Truncated59: out.resize(59); break;
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// A minimal program

std::vector<uint8_t> MinimalProgram(Layout layout)
{
    // The functions named after entry globals fill those globals by their definition, so no .entry
    // lines are needed. An empty body still gets one DONE from EndFunction. The two spawn
    // functions add to spawn_count, which lets a test see that they ran.
    static const char* const source = R"(
.builtin setmodel 3
.builtin precache_model 20
.builtin objerror 11
.global float spawn_count save

.func worldspawn
    CALL precache_model, "progs/player.mdl"
    ADD_F spawn_count, #1, spawn_count
.end

.func info_player_start
    ADD_F spawn_count, #1, spawn_count
.end

.func test_toss
.end

.func StartFrame
.end
.func PlayerPreThink
.end
.func PlayerPostThink
.end
.func ClientKill
.end
.func ClientConnect
.end
.func PutClientInServer
.end
.func ClientDisconnect
.end
.func SetNewParms
.end
.func SetChangeParms
.end
)";
    // The layout is passed on as the forced one, so the same text serves both layouts.
    return Assemble(source, "minimal.qasm", layout);
}

}  // namespace progbuild
