// The file-handle table: small integer handles over buffered streams, shared by the file
// system and the game program's file builtins. Handles reach here from game programs, so
// every call checks its handle and each slot remembers who opened it.
#include "core/sys.h"
#include "platform/fileio.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

// A null stream marks the slot as free; the owner counts only while a stream is set.
struct FileSlot {
    FILE* stream;
    FileOwner owner;
};

// Static storage starts zeroed, so all slots begin free. Slot 0 is never handed out, which leaves
// 0 usable as "no handle".
FileSlot file_slots[MAX_FILE_HANDLES];

FILE* SlotStream(int handle)
{
    // The range test must come before the array read, since handles can hold any int.
    if (handle < 1 || handle >= MAX_FILE_HANDLES) return nullptr;
    return file_slots[handle].stream;
}

int FreeSlot()
{
    for (int i = 1; i < MAX_FILE_HANDLES; i++) {
        if (!file_slots[i].stream) return i;
    }
    return -1;
}

// The game program may run out of handles without taking the whole program down; the
// engine's own callers keep the fatal form.
int TakeSlot(FileOwner owner)
{
    if (owner == FileOwner::GameProgram) return FreeSlot();
    return System_FindFreeHandle();
}

int OpenForWrite(const char* path, FileOwner owner, bool fatal, const char* mode = "wb")
{
    // The slot is found before the file is opened, so a full table fails without truncating an
    // existing file under "wb". Finding a slot does not reserve it; it counts as taken only once
    // the stream is stored below.
    int slot = fatal ? TakeSlot(owner) : FreeSlot();
    if (slot < 0) return -1;
    FILE* stream = Platform_OpenFile(path, mode);
    if (!stream) {
        if (fatal) System_Error("Error opening %s: %s", path, strerror(errno));
        return -1;
    }
    file_slots[slot] = {stream, owner};
    return slot;
}

}  // namespace

int System_FindFreeHandle()
{
    int slot = FreeSlot();
    if (slot < 0) System_Error("out of handles");
    return slot;
}

int System_FileOpenForRead(const char* path, int* handle, FileOwner owner)
{
    if (handle) *handle = -1;
    if (!path || !handle) return -1;
    int slot = TakeSlot(owner);
    if (slot < 0) return -1;
    FILE* stream = Platform_OpenFile(path, "rb");
    if (!stream) return -1;
    // Measured before the slot is filled, so a failure here only has to close the stream and the
    // table stays unchanged.
    int length = System_StreamLength(stream);
    if (length < 0) {
        // Larger than an int can describe: nobody here could read it whole.
        fclose(stream);
        return -1;
    }
    file_slots[slot] = {stream, owner};
    *handle = slot;
    return length;
}

int System_FileOpenForWrite(const char* path, FileOwner owner)
{
    return OpenForWrite(path, owner, true);
}

int System_FileTryOpenForWrite(const char* path, FileOwner owner)
{
    if (!path) return -1;
    return OpenForWrite(path, owner, false);
}

int System_FileTryOpenForAppend(const char* path, FileOwner owner)
{
    if (!path) return -1;
    // Unlike "wb", this mode keeps what the file already holds and adds to its end.
    return OpenForWrite(path, owner, false, "ab");
}

void System_FileClose(int handle)
{
    FILE* stream = SlotStream(handle);
    if (!stream) return;
    fclose(stream);
    // Clearing the stream frees the slot. The old number then fails its check until another open
    // reuses it.
    file_slots[handle] = {nullptr, FileOwner::Other};
}

void System_FileSeek(int handle, int position)
{
    FILE* stream = SlotStream(handle);
    if (!stream || position < 0) return;
    fseek(stream, position, SEEK_SET);
}

int System_FileRead(int handle, void* destination, int count)
{
    FILE* stream = SlotStream(handle);
    if (!stream || !destination || count <= 0) return 0;
    // With an item size of 1 the result is a byte count; it falls short of count at the end of the
    // file or on an error.
    return static_cast<int>(fread(destination, 1, static_cast<size_t>(count), stream));
}

int System_FileWrite(int handle, const void* source, int count)
{
    FILE* stream = SlotStream(handle);
    if (!stream || !source || count <= 0) return 0;
    return static_cast<int>(fwrite(source, 1, static_cast<size_t>(count), stream));
}

int System_FileExists(const char* path)
{
    if (!path) return -1;
    FILE* stream = Platform_OpenFile(path, "rb");
    if (!stream) return -1;
    fclose(stream);
    // Both results are nonzero, so callers must compare with 1 rather than test for truth.
    return 1;
}

void System_MakeDirectory(const char* path)
{
    if (path && path[0]) Platform_MakeDirectory(path);
}

int System_StreamLength(FILE* stream)
{
    if (!stream) return -1;
    long position = ftell(stream);
    if (position < 0 || fseek(stream, 0, SEEK_END) != 0) return -1;
    long end = ftell(stream);
    // The caller's position is put back before the length is judged, so a stream that is too long
    // is also left where it was.
    fseek(stream, position, SEEK_SET);
    if (end < 0 || end > INT_MAX) return -1;
    return static_cast<int>(end);
}

bool System_FileHandleValid(int handle, const FileOwner* owner)
{
    if (!SlotStream(handle)) return false;
    return !owner || file_slots[handle].owner == *owner;
}

FileOwner System_FileHandleOwner(int handle)
{
    if (!SlotStream(handle)) return FileOwner::Other;
    return file_slots[handle].owner;
}

int System_FileHandleFromFloat(float value)
{
    // Only whole numbers pass: 7.0 gives 7, while 2.5, 0.0 and 256.0 give -1. The range is tested
    // before the cast because converting a float that does not fit an int is undefined.
    if (!std::isfinite(value) || value != std::floor(value)) return -1;
    if (value < 1.0f || value >= static_cast<float>(MAX_FILE_HANDLES)) return -1;
    return static_cast<int>(value);
}
