// One callable made of several lambdas, for std::visit: a variant's alternative without a
// lambda that takes it does not compile, so a new alternative is handled everywhere or nowhere.
#pragma once

namespace gridlume {

template <class... Visitors>
struct Overloaded : Visitors... {
  using Visitors::operator()...;
};
template <class... Visitors>
Overloaded(Visitors...) -> Overloaded<Visitors...>;

}  // namespace gridlume
