// Cost of signing one typical control-plane request: canonical JSON of the body, SHA-256 of it,
// the request-signing text, an Ed25519 signature and the four headers.

#include <benchmark/benchmark.h>

#include "lumanor/client_core/plane/signed_request.h"
#include "lumanor/protocol/canonical_json.h"

namespace {

using lumanor::client_core::DeviceRecord;

DeviceRecord registered_record() {
  DeviceRecord record;
  record.secret = lumanor::protocol::generate_signing_key().secret();
  record.device_id = "8d3c6a4e-1f2b-4c5d-9e8f-0a1b2c3d4e5f";
  return record;
}

// The body of a session request, the largest body a program signs in every session.
const nlohmann::json SESSION_REQUEST = {{"target_device_id", "0b6f9e1c-2d3a-4b5c-8d7e-6f5a4b3c2d1e"},
                                        {"requested_permissions", {"screen_view", "remote_input"}}};

void sign_typical_request(benchmark::State& state) {
  const auto record = registered_record();
  for (auto _ : state) {
    auto request = lumanor::client_core::signed_http_request(record, "POST", "/v1/sessions", SESSION_REQUEST);
    benchmark::DoNotOptimize(request);
  }
  state.counters["requests_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(sign_typical_request);

// The part before the signature, to show where the time goes.
void canonical_body_hash(benchmark::State& state) {
  for (auto _ : state) {
    auto text = lumanor::protocol::request_signing_payload("POST", "/v1/sessions", 1'797'000'000,
                                                           "AAAAAAAAAAAAAAAAAAAAAA", SESSION_REQUEST);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(canonical_body_hash);

}  // namespace

BENCHMARK_MAIN();
