// Helpers of the clients' tests: a JSON text as a document, and the message
// of an expected exception.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "client/common/json_reader.hpp"

namespace client_test {

// `text` parsed; a text that does not parse fails the test.
inline tessel::client::utility::json::Document Json(const std::string &text) {
  tessel::client::utility::json::Document d = tessel::client::utility::json::ParseDocument(text);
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
