#pragma once
// Game-program builder: typed helpers that write the game-program file, a line-oriented text
// assembler on top of them, a dumper that prints every table (in a form the assembler reads
// back), and single-fault variants for loader tests.
#include "server/progs/pr_comp.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace progbuild {

inline constexpr int kBuilderVersion = 6;

enum class Layout { Enhanced, Compatible };

// Thrown for bad source or an unreadable image; the text names the source line when there is one.
struct Error {
    std::string text;
};

// The tables of a program file, in host order.
struct Image {
    int32_t version = kBuilderVersion;
    int32_t crc = PROGHEADER_CRC_ENHANCED;
    int32_t entity_fields = PR_SYSTEM_FIELD_WORDS;
    std::vector<char> strings;  // the string area, bytes as stored
    std::vector<ProgsStatement> statements;
    std::vector<ProgsFunction> functions;
    std::vector<ProgsDefinition> globaldefs;
    std::vector<ProgsDefinition> fielddefs;
    std::vector<uint32_t> globals;
};

// Writes header, strings, statements, functions, global defs, field defs and globals, in that
// order, each table 4-aligned.
std::vector<uint8_t> Serialize(const Image& image);
// Reads a program file back into its tables; throws Error when a table lies outside the file.
Image Parse(const std::vector<uint8_t>& file);

// A symbol of the global block: its first word and its type code.
struct Symbol {
    int ofs = 0;
    uint16_t type = ev_void;
};

// A jump target inside the function being built.
struct Label {
    int id = -1;
};

struct Param {
    uint16_t type;
    std::string name;
};

class Builder {
public:
    // Pre-declares the dummies, the system globals and the system fields of the layout.
    explicit Builder(Layout layout = Layout::Enhanced);

    Layout layout() const { return layout_; }
    void SetSourceFile(const std::string& name) { source_file_ = name; }

    // The offset of a text in the string area (each distinct text stored once).
    int32_t String(const std::string& text);

    // A named program global; `save` sets DEF_SAVEGLOBAL. Returns its first word.
    int Global(const std::string& name, uint16_t type, bool save = false);
    // Constants: one global per distinct literal.
    int FloatConst(float value);
    int StringConst(const std::string& text);
    int VectorConst(float x, float y, float z);
    // A constant global holding a raw 32-bit word (entity references, function numbers).
    int WordConst(uint32_t word);
    // A program field at the next free word from 112 up, with a field-typed global of the same
    // name holding its word offset. Returns the field's word offset.
    int Field(const std::string& name, uint16_t type);
    // A builtin function record (first statement -number) and its function global.
    int Builtin(const std::string& name, int number);

    // Looks a name up: the current function's locals first, then the globals. False when absent.
    bool Lookup(const std::string& name, Symbol* symbol) const;
    // The index of a function by name, -1 when there is none.
    int FunctionIndex(const std::string& name) const;
    // The global holding the function's index (declared on first use, so calls may come first).
    int FunctionGlobal(const std::string& name);

    // A function: parameters first in its local block, then locals and temporaries.
    int BeginFunction(const std::string& name, const std::vector<Param>& params = {});
    int Local(const std::string& name, uint16_t type);
    int Temp(int words = 1);
    // Appends one instruction to the current function; returns its statement index.
    int Emit(uint16_t op, int a = 0, int b = 0, int c = 0);
    Label NewLabel();
    void Bind(Label label);
    // IF, IFNOT (operand b) and GOTO (operand a) to a label, resolved when the function ends.
    int EmitJump(uint16_t op, int a, Label target);
    // Stores each argument into parameter slot k (by its type) and emits CALLn.
    void Call(int function_global, const std::vector<Symbol>& args);
    // Resolves labels and appends DONE unless the function already ends in DONE or RETURN.
    void EndFunction();
    bool InFunction() const { return current_ >= 0; }

    // Sets an entry global (StartFrame ... SetChangeParms, main) to a function.
    void SetEntry(const std::string& entry_global, const std::string& function);
    void SetGlobalWord(int ofs, uint32_t word);
    void SetGlobalFloat(int ofs, float value);

    const Image& image() const { return image_; }
    std::vector<uint8_t> Build() const;

private:
    struct Fixup {
        int statement;
        int operand;  // 0 = a, 1 = b
        int label;
    };
    int AllocGlobal(int words);
    int AddDef(std::vector<ProgsDefinition>& table, uint16_t type, int ofs, const std::string& name);

    Layout layout_;
    Image image_;
    std::string source_file_ = "source";
    std::map<std::string, int32_t> strings_;
    std::map<std::string, Symbol> globals_;
    std::map<std::string, Symbol> locals_;
    std::map<std::string, int> functions_;
    std::map<uint32_t, int> word_consts_;
    std::map<std::string, int> string_consts_;
    std::map<std::vector<uint32_t>, int> vector_consts_;
    int next_field_ = PR_SYSTEM_FIELD_WORDS;
    int current_ = -1;
    std::vector<int> label_targets_;
    std::vector<Fixup> fixups_;
};

// Assembles the text form (the syntax is described in progs_asm.cpp). A given layout overrides
// the source's `.layout` line; without either the layout is enhanced. Throws Error naming
// "file:line".
std::vector<uint8_t> Assemble(const std::string& source, const std::string& file_name = "source",
                              std::optional<Layout> layout = std::nullopt);

// Every table of a program file as text that Assemble reads back to the same file.
std::string Dump(const std::vector<uint8_t>& file);

// Single-fault variants of a well-formed program file, for loader tests.
enum class Fault {
    StatementsPastEnd,
    GlobalDefsPastEnd,
    FieldDefsPastEnd,
    FunctionsPastEnd,
    StringsPastEnd,
    GlobalsPastEnd,
    NegativeCount,
    OperandIsNumGlobals,
    VectorOperandAtNumGlobalsMinus2,
    JumpToMinusOne,
    JumpToNumStatements,
    NineParameters,
    LocalsPastGlobals,
    FieldDefSaveGlobal,
    DefOffsetPastBlock,
    HugeEntityFields,
    LastStatementAddF,
    Opcode66,
    Truncated59,
};
inline constexpr Fault kAllFaults[] = {
    Fault::StatementsPastEnd, Fault::GlobalDefsPastEnd, Fault::FieldDefsPastEnd, Fault::FunctionsPastEnd,
    Fault::StringsPastEnd, Fault::GlobalsPastEnd, Fault::NegativeCount, Fault::OperandIsNumGlobals,
    Fault::VectorOperandAtNumGlobalsMinus2, Fault::JumpToMinusOne, Fault::JumpToNumStatements,
    Fault::NineParameters, Fault::LocalsPastGlobals, Fault::FieldDefSaveGlobal, Fault::DefOffsetPastBlock,
    Fault::HugeEntityFields, Fault::LastStatementAddF, Fault::Opcode66, Fault::Truncated59,
};
const char* FaultName(Fault fault);
std::vector<uint8_t> Corrupt(const std::vector<uint8_t>& file, Fault fault);

// A small well-formed program: worldspawn, info_player_start, a few builtins and the entry
// functions, in the given layout.
std::vector<uint8_t> MinimalProgram(Layout layout = Layout::Enhanced);

}  // namespace progbuild
