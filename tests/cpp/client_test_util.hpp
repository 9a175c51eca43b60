// Helpers of the clients' tests: a JSON text as a document, and the message
// of an expected exception.
#pragma once

#include <string>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

namespace client_test {

// `text` parsed; a text that does not parse fails the test.
inline rapidjson::Document Json(const std::string &text) {
  rapidjson::Document d;
  d.Parse(text.c_str());
  EXPECT_FALSE(d.HasParseError()) << text;
  return d;
}

// The message of the exception `f` throws as E; a test failure when it
// throws nothing.
template <class E, class F>
std::string Failure(F &&f) {
  try {
    f();
  } catch (const E &e) {
    return e.what();
  }
  ADD_FAILURE() << "nothing thrown";
  return "";
}

}  // namespace client_test
