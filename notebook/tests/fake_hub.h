#pragma once
// The model hub's loopback stand-in: the shared fake download server.
#include "kovo_testing/fake_http_server.h"

namespace notebook::testing {

using HubReply = kovo::testing::CannedReply;
using FakeHub = kovo::testing::FakeHttpServer;

}  // namespace notebook::testing
