// One call object made of several lambdas, for `std::visit` over a variant:
//
//   std::visit(util::Overloaded{[](const Join& j) { ... }, [](const Leave&) { ... }}, request);
#pragma once

namespace util {

template <class... Handlers>
struct Overloaded : Handlers... {
  using Handlers::operator()...;
};
// Clang before 17 deduces no aggregate's arguments without it (the fuzz tree builds with clang 16).
template <class... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

}  // namespace util
