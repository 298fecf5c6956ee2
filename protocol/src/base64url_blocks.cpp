#include "base64url_blocks.h"

#include <array>
#include <string_view>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace lumanor::protocol {

#if defined(__x86_64__)
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// 24 bytes to 32 characters per step, after W. Muła's and D. Lemire's AVX2 base64 coder,
// with the last two alphabet entries changed to "-" and "_".
__attribute__((target("avx2"))) std::size_t encode_avx2(const std::uint8_t* in, std::size_t size, char* out) {
  const __m256i spread = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10,  //
                                          1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
  // Offset from a 6-bit value to its character, by value class (see `classes` below).
  const __m256i offsets = _mm256_setr_epi8(71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -17, 32, 65, 0, 0,  //
                                           71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -17, 32, 65, 0, 0);
  std::size_t done = 0;
  // Each step reads 28 bytes (16 from each of two overlapping loads) and uses 24.
  for (; done + 28 <= size; done += 24, out += 32) {
    const __m256i lanes = _mm256_set_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done + 12)),
                                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done)));
    // Each 32-bit word gets bytes [b1 b0 b2 b1]; multiplies then shift the four 6-bit
    // fields into the four bytes.
    const __m256i words = _mm256_shuffle_epi8(lanes, spread);
    const __m256i ac =
        _mm256_mulhi_epu16(_mm256_and_si256(words, _mm256_set1_epi32(0x0fc0fc00)), _mm256_set1_epi32(0x04000040));
    const __m256i bd =
        _mm256_mullo_epi16(_mm256_and_si256(words, _mm256_set1_epi32(0x003f03f0)), _mm256_set1_epi32(0x01000010));
    const __m256i values = _mm256_or_si256(ac, bd);
    // Classes: 0 for 26..51, 1..12 for 52..63, 13 for 0..25.
    __m256i classes = _mm256_subs_epu8(values, _mm256_set1_epi8(51));
    const __m256i upper = _mm256_cmpgt_epi8(_mm256_set1_epi8(26), values);
    classes = _mm256_or_si256(classes, _mm256_and_si256(upper, _mm256_set1_epi8(13)));
    const __m256i text = _mm256_add_epi8(values, _mm256_shuffle_epi8(offsets, classes));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), text);
  }
  return done;
}

__attribute__((target("avx2"))) __m256i in_range(__m256i v, char low, char high) {
  return _mm256_and_si256(_mm256_cmpgt_epi8(v, _mm256_set1_epi8(static_cast<char>(low - 1))),
                          _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(high + 1)), v));
}

// 32 characters to 24 bytes per step. Bytes above 127 compare as negative and so fall in no
// range: they end the vector part like any other character outside the alphabet.
__attribute__((target("avx2"))) std::size_t decode_avx2(const char* in, std::size_t size, std::uint8_t* out) {
  const __m256i gather = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,  //
                                          2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  std::size_t done = 0;
  for (; done + 32 <= size; done += 32, out += 24) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + done));
    const __m256i upper = in_range(v, 'A', 'Z');
    const __m256i lower = in_range(v, 'a', 'z');
    const __m256i digit = in_range(v, '0', '9');
    const __m256i dash = _mm256_cmpeq_epi8(v, _mm256_set1_epi8('-'));
    const __m256i underscore = _mm256_cmpeq_epi8(v, _mm256_set1_epi8('_'));
    const __m256i valid =
        _mm256_or_si256(_mm256_or_si256(upper, lower), _mm256_or_si256(digit, _mm256_or_si256(dash, underscore)));
    if (_mm256_movemask_epi8(valid) != -1) break;
    __m256i shift = _mm256_and_si256(upper, _mm256_set1_epi8(-65));
    shift = _mm256_or_si256(shift, _mm256_and_si256(lower, _mm256_set1_epi8(-71)));
    shift = _mm256_or_si256(shift, _mm256_and_si256(digit, _mm256_set1_epi8(4)));
    shift = _mm256_or_si256(shift, _mm256_and_si256(dash, _mm256_set1_epi8(62 - '-')));
    shift = _mm256_or_si256(shift, _mm256_and_si256(underscore, _mm256_set1_epi8(63 - '_')));
    const __m256i values = _mm256_add_epi8(v, shift);
    // [a b c d] -> a<<18 | b<<12 | c<<6 | d in each 32-bit word, then its three low bytes.
    const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
    const __m256i words = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
    const __m256i packed =
        _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(words, gather), _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm256_extracti128_si256(packed, 1));
  }
  return done;
}

// 48 bytes to 64 characters per step (W. Muła's AVX-512 VBMI coder): one byte permutation
// spreads each 3-byte group over a 32-bit word, one multishift cuts out the four 6-bit
// fields and one more permutation looks them up in the 64-character alphabet.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) std::size_t encode_vbmi(const std::uint8_t* in, std::size_t size,
                                                                               char* out) {
  alignas(64) static constexpr auto kSpread = [] {
    std::array<std::uint8_t, 64> table{};
    for (std::size_t word = 0; word < 16; ++word) {
      const auto first = static_cast<std::uint8_t>(3 * word);
      table[4 * word] = static_cast<std::uint8_t>(first + 1);
      table[4 * word + 1] = first;
      table[4 * word + 2] = static_cast<std::uint8_t>(first + 2);
      table[4 * word + 3] = static_cast<std::uint8_t>(first + 1);
    }
    return table;
  }();
  const __m512i spread = _mm512_load_si512(kSpread.data());
  const __m512i alphabet = _mm512_loadu_si512(kAlphabet.data());
  // Bit offsets of the fields a, b, c, d in each word (see encode_avx2 for the layout).
  const __m512i shifts = _mm512_set1_epi64(0x3036242a1016040a);
  std::size_t done = 0;
  // Each step reads 64 bytes and uses 48.
  // g++ 12 takes the undefined pass-through operand inside its own AVX-512 intrinsics for an
  // uninitialised variable.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
  for (; done + 64 <= size; done += 48, out += 64) {
    const __m512i words = _mm512_permutexvar_epi8(spread, _mm512_loadu_si512(in + done));
    const __m512i values = _mm512_multishift_epi64_epi8(shifts, words);
    _mm512_storeu_si512(out, _mm512_permutexvar_epi8(values, alphabet));
  }
#pragma GCC diagnostic pop
  return done;
}

// 64 characters to 48 bytes per step: a 128-entry table gives each character's value, or a
// value with the top bit set for characters outside the alphabet.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) std::size_t decode_vbmi(const char* in, std::size_t size,
                                                                               std::uint8_t* out) {
  alignas(64) static constexpr auto kValues = [] {
    std::array<std::uint8_t, 128> table{};
    table.fill(0x80);
    for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
      table[static_cast<std::uint8_t>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
    }
    return table;
  }();
  alignas(64) static constexpr auto kGather = [] {
    std::array<std::uint8_t, 64> table{};
    for (std::size_t j = 0; j < 48; ++j) table[j] = static_cast<std::uint8_t>(4 * (j / 3) + 2 - j % 3);
    return table;
  }();
  const __m512i low_values = _mm512_load_si512(kValues.data());
  const __m512i high_values = _mm512_load_si512(kValues.data() + 64);
  const __m512i gather = _mm512_load_si512(kGather.data());
  std::size_t done = 0;
  // g++ 12 takes the undefined pass-through operand inside its own AVX-512 intrinsics for an
  // uninitialised variable.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
  for (; done + 64 <= size; done += 64, out += 48) {
    const __m512i text = _mm512_loadu_si512(in + done);
    const __m512i values = _mm512_permutex2var_epi8(low_values, text, high_values);
    // Characters above 127 index the table by their low 7 bits; their own top bit marks them.
    if (_mm512_movepi8_mask(_mm512_or_si512(values, text)) != 0) break;
    const __m512i pairs = _mm512_maddubs_epi16(values, _mm512_set1_epi32(0x01400140));
    const __m512i words = _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00011000));
    _mm512_mask_storeu_epi8(out, 0x0000ffffffffffffULL, _mm512_permutexvar_epi8(gather, words));
  }
#pragma GCC diagnostic pop
  return done;
}

bool has_avx2() {
  static const bool available = __builtin_cpu_supports("avx2");
  return available;
}

bool has_vbmi() {
  static const bool available =
      __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi");
  return available;
}

}  // namespace

// The widest unit available takes the bulk, the narrower one what is left.
std::size_t base64url_encode_blocks(const std::uint8_t* in, std::size_t size, char* out) {
  std::size_t done = has_vbmi() ? encode_vbmi(in, size, out) : 0;
  if (has_avx2()) done += encode_avx2(in + done, size - done, out + done / 3 * 4);
  return done;
}

std::size_t base64url_decode_blocks(const char* in, std::size_t size, std::uint8_t* out) {
  std::size_t done = has_vbmi() ? decode_vbmi(in, size, out) : 0;
  if (has_avx2()) done += decode_avx2(in + done, size - done, out + done / 4 * 3);
  return done;
}

#else

std::size_t base64url_encode_blocks(const std::uint8_t*, std::size_t, char*) { return 0; }
std::size_t base64url_decode_blocks(const char*, std::size_t, std::uint8_t*) { return 0; }

#endif

}  // namespace lumanor::protocol
