#pragma once
// Fuzzed input meets message boxes nobody answers: each takes its default.
#include "common/Prompt.h"

namespace kestrelo::fuzz {

class SilentPrompt : public Prompt {
 public:
  PromptAnswer Ask(const PromptRequest& r) override { return r.Default; }
};

}  // namespace kestrelo::fuzz
