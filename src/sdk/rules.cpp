/*
 * Keeps the fixed table that gives each kind of API change its severity, the side it matters to
 * and its message, and finds an entry by id. The checker decides what changed; the wording and the
 * severity come from here, so either can be altered without touching the comparison. Entries are
 * grouped by subject for the reader, and their order does not affect the lookup as long as ids are
 * unique. An id that is not found still yields a usable rule.
 */
#include "sdk/rules.h"

namespace nolk::sdk {
namespace {

// These short names keep the table's rows readable, and the unnamed namespace keeps them out of
// other files. A row is filled by position: id, level, side, scope, text. Side and Scope are
// separate enum classes, so swapping those two columns does not compile. Swapping the id and the
// text does compile, since both are plain strings.
constexpr Level E = Level::kError;
// Marks changes a client may well survive, often beside a stricter twin. Removing an optional
// request parameter is a warning and removing a required one an error; the same split holds for
// optional and required response properties. The two rules for a removed response status even
// share their text, so only the id and the level tell a lost success status from another one.
constexpr Level W = Level::kWarning;
// Used for an operation removed after its deprecation and for a new anyOf member in a response.
// The neighbouring rows are errors: removal without deprecation, removal before the sunset date or
// with a date that does not parse, and a new oneOf member in a response.
constexpr Level I = Level::kInfo;
// Rules for data the server accepts. Lowering maxLength from 10 to 5 matches
// "max-length-decreased", because a client that sends 8 characters was within the limit before and
// is not now. Raising it from 5 to 10 matches no request rule, since whatever was accepted still
// is. A limit that appears where there was none counts as tightening too, hence the "-set" rows,
// whose text has only {to} because there is no old value.
constexpr Side Req = Side::kRequest;
// The mirror of the request rules for data the client reads. If a minimum goes from 1 to 0, the
// client may now receive a 0 it was never told to expect, so "min-decreased" belongs here while
// "min-increased" belongs to requests. Dropping a limit is the extreme case of loosening: the
// "-removed" limit rows show only {from}, as no new value exists. Other rows here guard against
// things going missing, such as a status, a media type or a required property.
constexpr Side Res = Side::kResponse;
// For changes that are neither a plain narrowing nor a plain widening. When a type goes from
// string to integer, a client sends the wrong kind of value in a request and reads the wrong kind
// in a response, so one row covers both. Rows about whole paths, operations and webhooks use it
// too, because their loss affects both directions at once.
constexpr Side Any = Side::kBoth;
// The id is already complete, as in "request-body-removed", and the text names the subject itself
// or through fields such as {name}, {status} or {media}. The rows for operations, parameters,
// bodies and responses use this scope; the schema rows further down do not.
constexpr Scope Op = Scope::kOperation;
// One row serves a schema wherever it is found, so the table holds the bare id. Look up
// "max-length-decreased", not the prefixed form that ends up in a report, which would match no
// row. Most of these texts use {place}. The rows for a property that appears, vanishes or changes
// its required state use {name} with {what} instead, because the property is named separately from
// the body that holds it.
constexpr Scope At = Scope::kPlace;

// Fields: {path} {status} {media} {name} {in} {date} {from} {to} {value}
// {place} (a schema's place in words) and {what} (the place without the
// property path: "request body").
const Rule kRules[] = {
    // Paths, operations and their lifecycle.
    {"api-path-removed-without-deprecation", E, Any, Op, "path removed"},
    {"api-removed-without-deprecation", E, Any, Op, "operation removed"},
    {"api-removed-before-sunset", E, Any, Op, "operation removed before its sunset date {date}"},
    {"api-sunset-date-invalid", E, Any, Op,
     "operation removed with a sunset date that does not parse: {date}"},
    {"api-removed-after-deprecation", I, Any, Op, "deprecated operation removed"},
    {"api-stability-decreased", E, Any, Op, "stability level lowered from {from} to {to}"},
    {"webhook-removed", E, Any, Op, "webhook removed"},

    // Parameters.
    {"request-parameter-removed", W, Req, Op, "request parameter \"{name}\" ({in}) removed"},
    {"request-required-parameter-removed", E, Req, Op,
     "required request parameter \"{name}\" ({in}) removed"},
    {"new-required-request-parameter", E, Req, Op,
     "new required request parameter \"{name}\" ({in})"},
    {"request-parameter-became-required", E, Req, Op,
     "request parameter \"{name}\" ({in}) became required"},
    {"request-parameter-default-value-changed", E, Req, Op,
     "default of request parameter \"{name}\" ({in}) changed from {from} to {to}"},

    // Request bodies.
    {"request-body-removed", E, Req, Op, "request body removed"},
    {"request-body-added-required", E, Req, Op, "new required request body"},
    {"request-body-became-required", E, Req, Op, "request body became required"},
    {"request-body-media-type-removed", E, Req, Op,
     "media type {media} removed from the request body"},

    // Responses.
    {"response-success-status-removed", E, Res, Op, "response status {status} removed"},
    {"response-non-success-status-removed", W, Res, Op, "response status {status} removed"},
    {"response-media-type-removed", E, Res, Op, "media type {media} removed from the {what}"},
    {"response-required-header-removed", E, Res, Op,
     "required header \"{name}\" removed from the {what}"},
    {"response-header-became-optional", E, Res, Op,
     "header \"{name}\" of the {what} became optional"},

    // Schemas: type, values and nullability.
    {"type-changed", E, Any, At, "type of {place} changed from {from} to {to}"},
    {"format-changed", E, Any, At, "format of {place} changed from {from} to {to}"},
    {"became-not-nullable", E, Req, At, "{place} became not nullable"},
    {"became-nullable", E, Res, At, "{place} became nullable"},
    {"enum-value-removed", E, Req, At, "enum value {value} removed from {place}"},
    {"became-enum", E, Req, At, "{place} became an enum"},
    {"x-extensible-enum-value-removed", E, Req, At,
     "extensible enum value {value} removed from {place}"},
    {"enum-value-added", W, Res, At, "enum value {value} added to {place}"},
    {"const-changed", E, Any, At, "const of {place} changed from {from} to {to}"},
    {"pattern-added", E, Req, At, "pattern {to} added to {place}"},
    {"pattern-changed", E, Req, At, "pattern of {place} changed from {from} to {to}"},

    // Schemas: limits. Set or tightened where the client sends, loosened
    // or dropped where it receives.
    {"min-set", E, Req, At, "minimum {to} set on {place}"},
    {"min-increased", E, Req, At, "minimum of {place} increased from {from} to {to}"},
    {"min-decreased", E, Res, At, "minimum of {place} decreased from {from} to {to}"},
    {"min-removed", E, Res, At, "minimum {from} removed from {place}"},
    {"max-set", E, Req, At, "maximum {to} set on {place}"},
    {"max-decreased", E, Req, At, "maximum of {place} decreased from {from} to {to}"},
    {"max-increased", E, Res, At, "maximum of {place} increased from {from} to {to}"},
    {"max-removed", E, Res, At, "maximum {from} removed from {place}"},
    {"exclusive-min-set", E, Req, At, "exclusive minimum {to} set on {place}"},
    {"exclusive-min-increased", E, Req, At,
     "exclusive minimum of {place} increased from {from} to {to}"},
    {"exclusive-min-decreased", E, Res, At,
     "exclusive minimum of {place} decreased from {from} to {to}"},
    {"exclusive-min-removed", E, Res, At, "exclusive minimum {from} removed from {place}"},
    {"exclusive-max-set", E, Req, At, "exclusive maximum {to} set on {place}"},
    {"exclusive-max-decreased", E, Req, At,
     "exclusive maximum of {place} decreased from {from} to {to}"},
    {"exclusive-max-increased", E, Res, At,
     "exclusive maximum of {place} increased from {from} to {to}"},
    {"exclusive-max-removed", E, Res, At, "exclusive maximum {from} removed from {place}"},
    {"min-length-set", E, Req, At, "minLength {to} set on {place}"},
    {"min-length-increased", E, Req, At, "minLength of {place} increased from {from} to {to}"},
    {"min-length-decreased", E, Res, At, "minLength of {place} decreased from {from} to {to}"},
    {"min-length-removed", E, Res, At, "minLength {from} removed from {place}"},
    {"max-length-set", E, Req, At, "maxLength {to} set on {place}"},
    {"max-length-decreased", E, Req, At, "maxLength of {place} decreased from {from} to {to}"},
    {"max-length-increased", E, Res, At, "maxLength of {place} increased from {from} to {to}"},
    {"max-length-removed", E, Res, At, "maxLength {from} removed from {place}"},
    {"min-items-set", E, Req, At, "minItems {to} set on {place}"},
    {"min-items-increased", E, Req, At, "minItems of {place} increased from {from} to {to}"},
    {"min-items-decreased", E, Res, At, "minItems of {place} decreased from {from} to {to}"},
    {"min-items-removed", E, Res, At, "minItems {from} removed from {place}"},
    {"max-items-set", E, Req, At, "maxItems {to} set on {place}"},
    {"max-items-decreased", E, Req, At, "maxItems of {place} decreased from {from} to {to}"},
    {"max-items-increased", E, Res, At, "maxItems of {place} increased from {from} to {to}"},
    {"max-items-removed", E, Res, At, "maxItems {from} removed from {place}"},
    {"min-properties-set", E, Req, At, "minProperties {to} set on {place}"},
    {"min-properties-increased", E, Req, At,
     "minProperties of {place} increased from {from} to {to}"},
    {"min-properties-decreased", E, Res, At,
     "minProperties of {place} decreased from {from} to {to}"},
    {"min-properties-removed", E, Res, At, "minProperties {from} removed from {place}"},
    {"max-properties-set", E, Req, At, "maxProperties {to} set on {place}"},
    {"max-properties-decreased", E, Req, At,
     "maxProperties of {place} decreased from {from} to {to}"},
    {"max-properties-increased", E, Res, At,
     "maxProperties of {place} increased from {from} to {to}"},
    {"max-properties-removed", E, Res, At, "maxProperties {from} removed from {place}"},

    // Schemas: `contains` and its counts.
    {"contains-added", E, Req, At, "contains schema added to {place}"},
    {"contains-removed", E, Res, At, "contains schema removed from {place}"},
    {"min-contains-set", E, Req, At, "minContains {to} set on {place}"},
    {"min-contains-increased", E, Req, At, "minContains of {place} increased from {from} to {to}"},
    {"min-contains-decreased", E, Res, At, "minContains of {place} decreased from {from} to {to}"},
    {"min-contains-removed", E, Res, At, "minContains {from} removed from {place}"},
    {"max-contains-set", E, Req, At, "maxContains {to} set on {place}"},
    {"max-contains-decreased", E, Req, At, "maxContains of {place} decreased from {from} to {to}"},
    {"max-contains-increased", E, Res, At, "maxContains of {place} increased from {from} to {to}"},
    {"max-contains-removed", E, Res, At, "maxContains {from} removed from {place}"},

    // Schemas: object properties.
    {"new-required-property", E, Req, At, "new required request property {name} in the {what}"},
    {"property-became-required", E, Req, At,
     "request property {name} of the {what} became required"},
    {"required-property-removed", E, Res, At,
     "required response property {name} removed from the {what}"},
    {"property-became-optional", E, Res, At,
     "response property {name} of the {what} is no longer required"},
    {"property-removed", W, Req, At, "request property {name} removed from the {what}"},
    {"optional-property-removed", W, Res, At,
     "optional response property {name} removed from the {what}"},
    {"dependent-required-added", E, Req, At, "dependentRequired {name} added to {place}"},
    {"dependent-required-removed", E, Res, At, "dependentRequired {name} removed from {place}"},
    {"dependent-required-changed", E, Any, At, "dependentRequired {name} of {place} changed"},
    {"additional-properties-narrowed", E, Req, At,
     "additional properties no longer allowed in {place}"},
    {"additional-properties-widened", E, Res, At, "additional properties now allowed in {place}"},

    // Schemas: sub-schemas that appear or disappear.
    {"all-of-added", E, Req, At, "allOf member {name} added to {place}"},
    {"all-of-removed", W, Res, At, "allOf member {name} removed from {place}"},
    {"any-of-removed", E, Req, At, "anyOf member {name} removed from {place}"},
    {"one-of-removed", E, Req, At, "oneOf member {name} removed from {place}"},
    {"any-of-added", I, Res, At, "anyOf member {name} added to {place}"},
    {"one-of-added", E, Res, At, "oneOf member {name} added to {place}"},
    {"wrapped-in-one-of", E, Res, At, "{place} wrapped in oneOf"},
    {"not-added", E, Req, At, "not schema added to {place}"},
    {"not-removed", E, Res, At, "not schema removed from {place}"},
    {"if-added", E, Req, At, "if schema added to {place}"},
    {"if-removed", E, Res, At, "if schema removed from {place}"},
    {"then-added", E, Req, At, "then schema added to {place}"},
    {"then-removed", E, Res, At, "then schema removed from {place}"},
    {"else-added", E, Req, At, "else schema added to {place}"},
    {"else-removed", E, Res, At, "else schema removed from {place}"},
    {"prefix-items-added", E, Req, At, "prefixItems entry {name} added to {place}"},
    {"prefix-items-removed", E, Res, At, "prefixItems entry {name} removed from {place}"},
    {"dependent-schema-added", E, Req, At, "dependentSchemas entry {name} added to {place}"},
    {"dependent-schema-removed", E, Res, At, "dependentSchemas entry {name} removed from {place}"},
    {"pattern-property-added", E, Req, At, "patternProperties entry {name} added to {place}"},
    {"pattern-property-removed", E, Res, At, "patternProperties entry {name} removed from {place}"},
    {"property-names-added", E, Req, At, "propertyNames schema added to {place}"},
    {"property-names-removed", E, Res, At, "propertyNames schema removed from {place}"},
    {"unevaluated-items-added", E, Req, At, "unevaluatedItems added to {place}"},
    {"unevaluated-items-removed", E, Res, At, "unevaluatedItems removed from {place}"},
    {"unevaluated-properties-added", E, Req, At, "unevaluatedProperties added to {place}"},
    {"unevaluated-properties-removed", E, Res, At, "unevaluatedProperties removed from {place}"},
    {"content-schema-added", E, Req, At, "contentSchema added to {place}"},
    {"content-schema-removed", E, Res, At, "contentSchema removed from {place}"},
    {"content-media-type-changed", E, Any, At,
     "contentMediaType of {place} changed from {from} to {to}"},
    {"content-encoding-changed", E, Any, At,
     "contentEncoding of {place} changed from {from} to {to}"},
};

}  // namespace

// Searches the table from the top and returns the first entry whose id matches, so a second entry
// with the same id would never be reached. The result refers to storage that lasts as long as the
// program, so a caller may keep the reference. The lookup does not report failure: an id that is
// not listed gives the fallback rule, and a caller that must tell the two apart has to compare the
// returned id.
const Rule& RuleById(std::string_view id) {
  // The string_view makes this a comparison of characters, not of pointers, so an id built at run
  // time matches as well as a literal. The whole id must match, including case: "min" finds
  // nothing although several ids begin with it, and "min-set" does not match "min-length-set".
  for (const auto& r : kRules)
    if (id == r.id) return r;
  // Every id the checker names is in the table; this only keeps a slip
  // from passing unseen.
  static const Rule unknown{"unknown-change", E, Any, At, "{place} changed"};
  // A misspelt id such as "max-lenght-decreased" ends here and is given error level on both sides,
  // so the change is neither dropped nor played down, and the id "unknown-change" points to the
  // mistake. The rule is static because a reference is returned, and it is built once, on the
  // first lookup that misses.
  return unknown;
}

}  // namespace nolk::sdk
