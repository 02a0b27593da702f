#pragma once
// Takes over the model effects' calls for a test's lifetime and keeps each one, in order, as its
// name and as its name with the arguments (the client recorder's storage and formatting).
#include "renderer/gl_modeleffects.h"
#include "tests/client/fx_recorder.h"

namespace modelfxrec {

enum {
#define MODELFXREC_INDEX(name, result, parameters) index_##name,
    R_MODEL_EFFECT_CALLS(MODELFXREC_INDEX)
#undef MODELFXREC_INDEX
};
inline const char* const call_names[] = {
#define MODELFXREC_NAME(name, result, parameters) #name,
    R_MODEL_EFFECT_CALLS(MODELFXREC_NAME)
#undef MODELFXREC_NAME
};

}  // namespace modelfxrec

class ModelFxRecorder : public fxrec::Recorder<ModelEffectCalls> {
public:
    ModelFxRecorder() : Recorder(r_model_fx)
    {
#define MODELFXREC_SET(name, result, parameters) \
    r_model_fx.name = &fxrec::Call<modelfxrec::call_names, decltype(r_model_fx.name)>::Run<modelfxrec::index_##name>;
        R_MODEL_EFFECT_CALLS(MODELFXREC_SET)
#undef MODELFXREC_SET
    }
};
