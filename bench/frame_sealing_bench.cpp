// Throughput of frame sealing and opening next to the plain OpenSSL ChaCha20-Poly1305 on the
// same buffers in the same run, so the cost of our layer (nonce, associated data, base64url
// text) shows as a ratio. Payloads: a 960x540 RGBA frame and a typical 200 KB encoded frame.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "lumanor/protocol/frame_sealing.h"
#include "lumanor/protocol/random.h"

namespace lumanor::protocol {
namespace {

// The two payload sizes in bytes: 960 × 540 × 4 = 2,073,600 for the RGBA frame, and 200,000. Each
// benchmark is registered once per size, and print_table walks the same list to rebuild names such
// as "seal/2073600".
constexpr std::size_t kSizes[] = {960 * 540 * 4, 200 * 1000};

struct Session {
  ChannelKey sender;
  ChannelKey receiver;
};

// Each side derives its key from its own fresh X25519 secret and the other side's public key under
// one random session id. The sender half comes from the agent and the receiver half from the
// controller, so what the sender seals the receiver can open. Without both keys nothing can be
// timed, so a failed derivation ends the program.
Session make_session() {
  X25519Secret agent = new_x25519_secret();
  X25519Secret controller = new_x25519_secret();
  const auto agent_public = x25519_public_key(agent);
  const auto controller_public = x25519_public_key(controller);
  Uuid session_id;
  fill_random(session_id.bytes.data(), session_id.bytes.size());
  auto sender = derive_frame_keys(std::move(agent), controller_public, session_id);
  auto receiver = derive_frame_keys(std::move(controller), agent_public, session_id);
  if (!sender || !receiver) fatal("key derivation failed in the benchmark");
  return {std::move(*sender), std::move(*receiver)};
}

std::vector<std::uint8_t> payload(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  fill_random(bytes.data(), bytes.size());
  return bytes;
}

// The same metadata goes with both payload sizes.
const FrameMetadata kMetadata{"rgba8", 960, 540, 0, 1, true};

void seal(benchmark::State& state) {
  auto session = make_session();
  const auto frame = payload(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(seal_frame(session.sender, kMetadata, frame));
  // Counts the plaintext size rather than the longer sealed text, so our MB/s and the raw MB/s
  // share a basis.
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void open(benchmark::State& state) {
  auto session = make_session();
  // The frame is sealed once before the loop, so only opening is timed.
  const auto sealed = seal_frame(session.sender, kMetadata, payload(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(open_frame(session.receiver, *sealed));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// Opening into one buffer kept from frame to frame, as the command-line viewer does.
void open_reused(benchmark::State& state) {
  auto session = make_session();
  const auto sealed = seal_frame(session.sender, kMetadata, payload(static_cast<std::size_t>(state.range(0))));
  // The buffer outlives the iterations and is handed to the overload of open_frame that writes
  // into it. A failed open marks the run as an error instead of stopping the program.
  std::vector<std::uint8_t> plaintext;
  for (auto _ : state) {
    if (!open_frame(session.receiver, *sealed, plaintext)) state.SkipWithError("open failed");
    benchmark::DoNotOptimize(plaintext.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The bare cipher: one context per message, as our layer makes, into a preallocated buffer.
// The cipher is fetched once, as our layer does, so the figure is the cipher's own speed.
bool raw_cipher(bool encrypt, const std::uint8_t* key, const std::uint8_t* nonce, const std::vector<std::uint8_t>& in,
                std::vector<std::uint8_t>& out, std::uint8_t* tag) {
  // A function-local static, so the cipher is fetched on the first call only and shared by every
  // later call.
  static EVP_CIPHER* const cipher = EVP_CIPHER_fetch(nullptr, "ChaCha20-Poly1305", nullptr);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int written = 0;
  // The steps are chained with && so a failed step skips the rest. The context is still freed
  // below on every path.
  bool ok = EVP_CipherInit_ex2(ctx, cipher, key, nonce, encrypt ? 1 : 0, nullptr) == 1 &&
            EVP_CipherUpdate(ctx, out.data(), &written, in.data(), static_cast<int>(in.size())) == 1;
  // When decrypting, the expected tag must be set before Final, which checks it. When encrypting,
  // the tag exists only after Final, so the two tag steps sit on opposite sides of it.
  if (!encrypt) ok = ok && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, 16, tag) == 1;
  // ChaCha20-Poly1305 is a stream AEAD, so Final adds no bytes after those Update wrote.
  ok = ok && EVP_CipherFinal_ex(ctx, out.data() + written, &written) == 1;
  if (encrypt) ok = ok && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, 16, tag) == 1;
  EVP_CIPHER_CTX_free(ctx);
  return ok;
}

void raw_seal(benchmark::State& state) {
  const auto key = payload(32);
  const auto nonce = payload(12);
  const auto frame = payload(static_cast<std::size_t>(state.range(0)));
  std::vector<std::uint8_t> out(frame.size());
  std::uint8_t tag[16];
  for (auto _ : state) {
    if (!raw_cipher(true, key.data(), nonce.data(), frame, out, tag)) state.SkipWithError("seal failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void raw_open(benchmark::State& state) {
  const auto key = payload(32);
  const auto nonce = payload(12);
  const auto frame = payload(static_cast<std::size_t>(state.range(0)));
  std::vector<std::uint8_t> sealed(frame.size());
  std::vector<std::uint8_t> out(frame.size());
  std::uint8_t tag[16];
  // Seals once with the same key and nonce to get a ciphertext and tag that the timed decryptions
  // will verify.
  raw_cipher(true, key.data(), nonce.data(), frame, sealed, tag);
  for (auto _ : state) {
    if (!raw_cipher(false, key.data(), nonce.data(), sealed, out, tag)) state.SkipWithError("open failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// Prints the usual lines, then the MB/s table with each of our figures beside the raw one.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // After the usual console output, keeps bytes_per_second from iteration runs only (aggregate
  // rows are skipped), keyed by name and scaled to MB/s. For example, 2,000,000,000 bytes/s
  // becomes 2000.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      const auto found = run.counters.find("bytes_per_second");
      if (run.run_type == Run::RT_Iteration && found != run.counters.end()) {
        mb_per_second_[run.benchmark_name()] = found->second.value / 1e6;
      }
    }
  }

  void print_table() const {
    std::printf("\n%-10s %-11s %12s %12s %7s\n", "payload", "op", "ours MB/s", "raw MB/s", "ratio");
    for (const std::size_t size : kSizes) {
      // The raw counterpart is "raw_" plus the op's first four letters: "open_reused" gives
      // "raw_open", and "seal" gives "raw_seal".
      for (const std::string op : {"seal", "open", "open_reused"}) {
        const std::string suffix = "/" + std::to_string(size);
        const double ours = lookup(op + suffix);
        const double raw = lookup("raw_" + op.substr(0, 4) + suffix);
        // A missing raw figure prints a ratio of 0 instead of dividing by zero. For example, ours
        // 1500 and raw 2000 give 0.75.
        std::printf("%-10zu %-11s %12.0f %12.0f %7.2f\n", size, op.c_str(), ours, raw, raw > 0 ? ours / raw : 0.0);
      }
    }
  }

 private:
  // A name with no recorded figure reads as 0, as happens when a run was filtered out or had no
  // bytes_per_second counter.
  double lookup(const std::string& name) const {
    const auto found = mb_per_second_.find(name);
    return found == mb_per_second_.end() ? 0.0 : found->second;
  }
  std::map<std::string, double> mb_per_second_;
};

}  // namespace
}  // namespace lumanor::protocol

int main(int argc, char** argv) {
  using namespace lumanor::protocol;
  // Benchmarks must be registered before Initialize so that command-line filters apply to them.
  for (const std::size_t size : kSizes) {
    const auto arg = static_cast<std::int64_t>(size);
    benchmark::RegisterBenchmark("seal", seal)->Arg(arg);
    benchmark::RegisterBenchmark("raw_seal", raw_seal)->Arg(arg);
    benchmark::RegisterBenchmark("open", open)->Arg(arg);
    benchmark::RegisterBenchmark("open_reused", open_reused)->Arg(arg);
    benchmark::RegisterBenchmark("raw_open", raw_open)->Arg(arg);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The table is printed only after every run, once the reporter has collected all the figures.
  reporter.print_table();
  benchmark::Shutdown();
  return 0;
}
