#pragma once
// Takes over the client's effect calls for a test's lifetime and keeps each one, in order, as
// its name and as its name with the arguments.
#include "client/cl_fx.h"
#include "client/client.h"

#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

namespace fxrec {

inline std::vector<std::string> names;
inline std::vector<std::string> full;

inline std::string Arg(const float* v)
{
    if (!v) return "null";
    char text[96];
    snprintf(text, sizeof(text), "(%g %g %g)", v[0], v[1], v[2]);
    return text;
}
inline std::string Arg(float f)
{
    char text[32];
    snprintf(text, sizeof(text), "%g", f);
    return text;
}
inline std::string Arg(int i) { return std::to_string(i); }
inline std::string Arg(const char* s) { return s; }
inline std::string Arg(sfx_t*) { return "sfx"; }
inline std::string Arg(ClientEntity* e)
{
    if (e >= client_entities && e < client_entities + CL_MAX_ENTITIES) return "e" + std::to_string(e - client_entities);
    return "e?";
}

enum {
#define FXREC_INDEX(name, result, parameters) index_##name,
    CL_EFFECT_CALLS(FXREC_INDEX)
#undef FXREC_INDEX
};
inline const char* const call_names[] = {
#define FXREC_NAME(name, result, parameters) #name,
    CL_EFFECT_CALLS(FXREC_NAME)
#undef FXREC_NAME
};

// Keeps a call of entry N of a table whose entry names are `Names`.
template <const char* const* Names, typename F>
struct Call;
template <const char* const* Names, typename R, typename... A>
struct Call<Names, R (*)(A...)> {
    template <int N>
    static R Run(A... a)
    {
        names.push_back(Names[N]);
        std::string text = Names[N];
        text += "(";
        bool first = true;
        ((text += (first ? "" : ", ") + Arg(a), first = false), ...);
        text += ")";
        full.push_back(text);
        if constexpr (!std::is_void_v<R>) return R{};
    }
};

// Takes a call table over for its lifetime (puts the saved one back at the end) and reads the
// calls kept so far.
template <typename Table>
class Recorder {
public:
    explicit Recorder(Table& table) : table_(table), saved_(table) { clear(); }
    ~Recorder() { table_ = saved_; }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    void clear()
    {
        fxrec::names.clear();
        fxrec::full.clear();
    }
    const std::vector<std::string>& names() const { return fxrec::names; }
    const std::vector<std::string>& full() const { return fxrec::full; }
    int count(const std::string& name) const
    {
        int n = 0;
        for (const std::string& s : fxrec::names) n += s == name;
        return n;
    }

private:
    Table& table_;
    Table saved_;
};

}  // namespace fxrec

class FxRecorder : public fxrec::Recorder<ClientEffectCalls> {
public:
    FxRecorder() : Recorder(cl_fx)
    {
#define FXREC_SET(name, result, parameters) cl_fx.name = &fxrec::Call<fxrec::call_names, decltype(cl_fx.name)>::Run<fxrec::index_##name>;
        CL_EFFECT_CALLS(FXREC_SET)
#undef FXREC_SET
    }
};
