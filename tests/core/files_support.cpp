/*
 * Builds and tears down a real file system over a temporary folder, so that each test starts from
 * known arguments and an empty arena. Arguments are set first, then commands and variables are
 * dropped, the arena is reset, and the search path is built last.
 */
#include "tests/core/files_test.h"

#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/zone.h"

alignas(64) static unsigned char test_heap[16 << 20];

void FileSystemTest::TearDown()
{
    COM_ShutdownFileSystem();
    Cmd_ResetForTests();
    Cvar_ResetForTests();
    // The engine keeps pointers to the argument texts, which die with this fixture.
    static const char* const no_arguments[] = {""};
    COM_SetArguments(1, no_arguments);
}

void FileSystemTest::Start(const std::vector<std::string>& extra, const std::string& base)
{
    // A test may start more than once, so the file system of the previous start goes before its
    // arguments and memory do.
    COM_ShutdownFileSystem();
    arguments_ = {"", "-basedir", base.empty() ? tree.base() : base};
    arguments_.insert(arguments_.end(), extra.begin(), extra.end());
    argument_pointers_.clear();
    // Pointers are taken only once the list is complete, since a growing vector moves its strings.
    for (const std::string& argument : arguments_) argument_pointers_.push_back(argument.c_str());
    COM_SetArguments(static_cast<int>(argument_pointers_.size()), argument_pointers_.data());
    // Commands and variables live in the arena about to be reset.
    Cmd_ResetForTests();
    Cvar_ResetForTests();
    Memory_Init(test_heap, sizeof(test_heap));
    COM_InitializeFileSystem();
}

void FileSystemTest::WritePack(const std::string& relative,
                               const std::vector<std::pair<std::string, std::string>>& files) const
{
    gen::PakWriter writer;
    for (const auto& [name, content] : files) writer.add(name, gen::ToBytes(content));
    tree.write(relative, writer.build());
}

std::string FileSystemTest::Load(const std::string& name) const
{
    unsigned char* data = COM_LoadFileToHunk(name.c_str());
    if (!data) return "<missing>";
    // The length comes from the loader, so content with zero bytes inside is kept whole.
    return std::string(reinterpret_cast<char*>(data), static_cast<size_t>(COM_LastFileSize));
}

std::string FatalText(const std::function<void()>& action)
{
    try {
        action();
    } catch (const FatalError& error) {
        return error.text;
    }
    return "";
}
