/*
 * Parses JSON through nlohmann's SAX interface into a DOM, counting how deeply arrays and objects
 * are open so that a value nested past the bound is refused before its deeper levels are built.
 * read_bounded_explained drives sax_parse with a BoundedDomParser. That handler forwards each
 * event to nlohmann's own DOM builder and ends the parse by returning false. Afterwards it reports
 * whether the depth bound or a syntax error stopped it. read_bounded keeps only the kind of fault.
 */
#include "corv/json/bounded.hpp"

#include <cstddef>
#include <string>
#include <utility>

namespace corv::json {
namespace {

using Json = nlohmann::json;

// Builds the value as nlohmann's own DOM parser does, and stops at the first array or
// object that would open a level past the bound.
class BoundedDomParser {
 public:
  // dom_ writes straight into root; the false argument keeps the DOM builder from throwing.
  BoundedDomParser(Json& root, int most_depth, NegativeZero negative_zero)
      : dom_(root, false), most_depth_(most_depth), negative_zero_(negative_zero) {}

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  // Plain "0" arrives through number_unsigned, so with Float only "-0" takes the first branch and
  // is stored as -0.0 with its text "-0".
  bool number_integer(Json::number_integer_t v) {
    // The lexer reports only "-0" as a signed zero.
    if (v == 0 && negative_zero_ == NegativeZero::Float) return dom_.number_float(-0.0, "-0");
    return dom_.number_integer(v);
  }
  bool number_unsigned(Json::number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(Json::number_float_t v, const Json::string_t& s) {
    return dom_.number_float(v, s);
  }
  bool string(Json::string_t& v) { return dom_.string(v); }
  bool binary(Json::binary_t& v) { return dom_.binary(v); }
  // enter() runs first, so a refused level never reaches the DOM builder and the false return ends
  // the parse at once.
  bool start_object(std::size_t n) { return enter() && dom_.start_object(n); }
  bool key(Json::string_t& v) { return dom_.key(v); }
  bool end_object() {
    // Closing a level frees room again, so depth_ counts levels open now, not levels seen: with
    // bound 4, [[[]],[[]]] peaks at 3.
    --depth_;
    return dom_.end_object();
  }
  bool start_array(std::size_t n) { return enter() && dom_.start_array(n); }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }
  // A depth stop comes from a false start_object or start_array and never reaches here, so reason_
  // stays empty for TooDeep.
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& ex) {
    reason_ = ex.what();
    return false;
  }

  // too_deep_ decides first, since a parse stopped for depth leaves no error text behind.
  ReadFailure failure() const {
    return ReadFailure{too_deep_ ? ReadFault::TooDeep : ReadFault::Malformed, reason_};
  }

 private:
  // The new level is counted before the test: with bound 4 the fourth "[" makes depth 4 and
  // passes, the fifth makes 5 and stops the parse.
  bool enter() {
    if (++depth_ > most_depth_) too_deep_ = true;
    return !too_deep_;
  }

  nlohmann::detail::json_sax_dom_parser<Json> dom_;
  int most_depth_;
  NegativeZero negative_zero_;
  int depth_ = 0;
  bool too_deep_ = false;
  std::string reason_;
};

}  // namespace

std::expected<Json, ReadFailure> read_bounded_explained(std::string_view text, int most_depth,
                                                        NegativeZero negative_zero) {
  Json root;
  BoundedDomParser handler(root, most_depth, negative_zero);
  // With strict set, anything after the value other than white space fails the parse, as "{} x"
  // does in the tests.
  if (!Json::sax_parse(text.begin(), text.end(), &handler, nlohmann::detail::input_format_t::json,
                       /*strict=*/true)) {
    return std::unexpected(handler.failure());
  }
  return root;
}

std::expected<Json, ReadFault> read_bounded(std::string_view text, int most_depth) {
  auto value = read_bounded_explained(text, most_depth);
  // The reason is dropped and only the fault is kept.
  if (!value) return std::unexpected(value.error().fault);
  return std::move(*value);
}

}  // namespace corv::json
