// The sky-box script: any text fills the entry table or is skipped with a warning, and the
// script then cycles through what it read.
#ifdef MARVOLEN_FUZZ
#include "tests/fuzz/fuzz_support.h"

#include "client/client.h"
#include "renderer/gl_sky.h"

std::vector<gen::Bytes> FuzzSeeds()
{
    return {gen::ToBytes("0 { file test delay 2 set red 0.5 }\n1 { file other delay 0 }\n"),
            gen::ToBytes("x { file a } -1 { file b } 99 { delay 1e39 set blue -1 } 100 { file c }"),
            gen::ToBytes("5 { file " + std::string(300, 'n') + " delay 1 }")};
}

void FuzzOne(const uint8_t* data, size_t size)
{
    Sky_ResetScript();
    Sky_ParseScript(reinterpret_cast<const char*>(data), static_cast<int>(size), "fuzz");
    for (int frame = 0; frame < 8; frame++) {
        client_level.time = frame * 0.75;
        Sky_AdvanceScript();
    }
}
#endif
