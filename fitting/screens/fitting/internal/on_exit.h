// Runs a step on leaving a scope, however it is left.
#pragma once

namespace fitting::screens {

template <class F>
struct OnExit {
  F f;
  ~OnExit() { f(); }
};
template <class F>
OnExit(F) -> OnExit<F>;

}  // namespace fitting::screens
