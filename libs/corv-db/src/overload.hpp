#pragma once

namespace corv::db {

// A visitor made of lambdas, one per alternative of a variant.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};

}  // namespace corv::db
