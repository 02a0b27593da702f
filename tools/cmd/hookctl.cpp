// hookctl: starts a dedicated server as its child with a shared block and two events, then
// sends it console-hook requests read from standard input, one per line:
//   inject TEXT      type TEXT into the server's console ("\n" stands for a newline)
//   read FIRST LAST  read screen lines FIRST..LAST
//   lines            the screen's line count
//   setlines N       resize the screen to N lines
//   waitfor TEXT     repeat reading the whole screen until TEXT shows (30 s at most)
//   raw CODE W1 W2   send any request code with two data words
// Each reply is printed as "hookctl: <request> result=<word 0> ...". At the end of its input
// hookctl waits for the server to exit and returns the server's exit status.
//
//   usage: hookctl [-size BYTES] ENGINE [ENGINE ARGUMENTS...]
#include <cerrno>
#include <fcntl.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

static unsigned char* block;
static long block_size = 65536;
static int parent_event, child_event;

static void PutWord(int index, int32_t value) { memcpy(block + 4 * index, &value, 4); }
static int32_t GetWord(int index)
{
    int32_t value;
    memcpy(&value, block + 4 * index, 4);
    return value;
}

// Signals the request and waits for the reply; false when none came in time.
static bool Request(int milliseconds = 5000)
{
    uint64_t one = 1;
    if (write(parent_event, &one, sizeof(one)) != sizeof(one)) return false;
    pollfd waiting = {child_event, POLLIN, 0};
    if (poll(&waiting, 1, milliseconds) <= 0) return false;
    uint64_t count;
    return read(child_event, &count, sizeof(count)) == sizeof(count);
}

static std::string Unescape(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            char next = text[++i];
            out += next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : next;
        } else {
            out += text[i];
        }
    }
    return out;
}

static void Report(const std::string& what, bool replied)
{
    if (!replied) printf("hookctl: %s no reply\n", what.c_str());
    else printf("hookctl: %s result=%d\n", what.c_str(), GetWord(0));
    fflush(stdout);
}

static bool ReadLines(int first, int last)
{
    PutWord(0, 3);
    PutWord(1, first);
    PutWord(2, last);
    return Request();
}

int main(int argc, char** argv)
{
    int arg = 1;
    if (arg + 1 < argc && strcmp(argv[arg], "-size") == 0) {
        block_size = atol(argv[arg + 1]);
        arg += 2;
    }
    if (arg >= argc || block_size < 8) {
        fprintf(stderr, "usage: hookctl [-size BYTES] ENGINE [ENGINE ARGUMENTS...]\n");
        return 2;
    }
    int memory = memfd_create("hookctl", 0);
    parent_event = eventfd(0, 0);
    child_event = eventfd(0, 0);
    if (memory < 0 || parent_event < 0 || child_event < 0 || ftruncate(memory, block_size) != 0) {
        perror("hookctl");
        return 2;
    }
    block = static_cast<unsigned char*>(mmap(nullptr, static_cast<size_t>(block_size), PROT_READ | PROT_WRITE,
                                             MAP_SHARED, memory, 0));
    if (block == MAP_FAILED) {
        perror("hookctl: mmap");
        return 2;
    }

    pid_t child = fork();
    if (child < 0) {
        perror("hookctl: fork");
        return 2;
    }
    if (child == 0) {
        std::vector<std::string> words(argv + arg, argv + argc);
        for (const char* option : {"-HFILE", "-HPARENT", "-HCHILD"}) words.push_back(option),
            words.push_back(std::to_string(option[2] == 'F' ? memory : option[2] == 'P' ? parent_event : child_event));
        std::vector<char*> list;
        for (std::string& word : words) list.push_back(word.data());
        list.push_back(nullptr);
        int null_input = open("/dev/null", 0);
        if (null_input >= 0) dup2(null_input, 0);
        execv(list[0], list.data());
        perror("hookctl: exec");
        _exit(127);
    }

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "inject") {
            std::string text = Unescape(line.size() > 7 ? line.substr(7) : "");
            if (text.size() + 5 > static_cast<size_t>(block_size)) text.resize(static_cast<size_t>(block_size) - 5);
            PutWord(0, 2);
            memcpy(block + 4, text.c_str(), text.size() + 1);
            Report(line, Request());
        } else if (command == "read") {
            int first = 0, last = 0;
            words >> first >> last;
            bool replied = ReadLines(first, last);
            Report(line, replied);
            if (replied && GetWord(0)) {
                const char* text = reinterpret_cast<const char*>(block + 4);
                printf("hookctl: text %zu [%s]\n", strnlen(text, static_cast<size_t>(block_size - 4)), text);
            }
        } else if (command == "lines") {
            PutWord(0, 4);
            bool replied = Request();
            Report(line, replied);
            if (replied) printf("hookctl: lines %d\n", GetWord(1));
        } else if (command == "setlines") {
            int count = 0;
            words >> count;
            PutWord(0, 5);
            PutWord(1, count);
            Report(line, Request());
        } else if (command == "raw") {
            int code = 0, first = 0, second = 0;
            words >> code >> first >> second;
            PutWord(0, code);
            PutWord(1, first);
            PutWord(2, second);
            Report(line, Request());
        } else if (command == "waitfor") {
            std::string wanted = line.size() > 8 ? line.substr(8) : "";
            bool found = false;
            // A sanitizer build on a busy machine can take many seconds to reach the hook.
            for (int tries = 0; tries < 600 && !found; ++tries) {
                PutWord(0, 4);
                if (!Request(30000)) break;
                int count = GetWord(1);
                if (count > 0 && static_cast<long>(count) * 80 + 5 <= block_size && ReadLines(0, count - 1) && GetWord(0))
                    found = strstr(reinterpret_cast<const char*>(block + 4), wanted.c_str()) != nullptr;
                if (!found) usleep(50000);
            }
            printf("hookctl: waitfor %s %s\n", wanted.c_str(), found ? "found" : "missing");
        }
        fflush(stdout);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
