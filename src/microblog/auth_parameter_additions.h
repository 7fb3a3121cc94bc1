// A URL request's parameters as OAuth signs them, read from and written to
// its query or form body.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "microblog/auth_request_parameter.h"
#include "platform/network/url_request.h"

namespace pv {

// The request's parameters in the order they stand, or none:
// - a multipart request: its query, which then leaves the URL (the body's
//   text fields carry the same values; the query is only signed);
// - GET and DELETE: the query;
// - any other method: the query, then the form body (a body whose
//   Content-Type is missing or application/x-www-form-urlencoded).
// Pieces are read as form-encoded ("+" is a blank, escapes decoded as
// UTF-8); a piece without "=" is a name with the empty value.
std::optional<std::vector<AuthRequestParameter>> parameters(NSMutableURLRequest& request);

// GET and DELETE: the pairs become the URL's query in place of any it had.
// Other methods: the pairs become the form body (ASCII), with its
// Content-Length and Content-Type.
void setParameters(NSMutableURLRequest& request, const std::vector<AuthRequestParameter>& parameters);

// Form-encoded text ("a=1&b=x+y") as pairs, in order.
std::vector<AuthRequestParameter> parametersFromFormText(std::string_view text);

}  // namespace pv
