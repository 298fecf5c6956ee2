#include "base64url_blocks.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace lumanor::protocol {

#if defined(__x86_64__)
namespace {

// 24 bytes to 32 characters per step, after W. Muła's and D. Lemire's AVX2 base64 coder,
// with the last two alphabet entries changed to "-" and "_".
__attribute__((target("avx2"))) std::size_t encode_avx2(const std::uint8_t* in, std::size_t size,
                                                         char* out) {
  const __m256i spread = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10,  //
                                          1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
  // Offset from a 6-bit value to its character, by value class (see `classes` below).
  const __m256i offsets = _mm256_setr_epi8(71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -17, 32, 65, 0, 0,  //
                                           71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -17, 32, 65, 0, 0);
  std::size_t done = 0;
  // Each step reads 28 bytes (16 from each of two overlapping loads) and uses 24.
  for (; done + 28 <= size; done += 24, out += 32) {
    const __m256i lanes = _mm256_set_m128i(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done + 12)),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done)));
    // Each 32-bit word gets bytes [b1 b0 b2 b1]; multiplies then shift the four 6-bit
    // fields into the four bytes.
    const __m256i words = _mm256_shuffle_epi8(lanes, spread);
    const __m256i ac = _mm256_mulhi_epu16(_mm256_and_si256(words, _mm256_set1_epi32(0x0fc0fc00)),
                                          _mm256_set1_epi32(0x04000040));
    const __m256i bd = _mm256_mullo_epi16(_mm256_and_si256(words, _mm256_set1_epi32(0x003f03f0)),
                                          _mm256_set1_epi32(0x01000010));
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
__attribute__((target("avx2"))) std::size_t decode_avx2(const char* in, std::size_t size,
                                                         std::uint8_t* out) {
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
    const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(words, gather),
                                                       _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm256_extracti128_si256(packed, 1));
  }
  return done;
}

bool has_avx2() {
  static const bool available = __builtin_cpu_supports("avx2");
  return available;
}

}  // namespace

std::size_t base64url_encode_blocks(const std::uint8_t* in, std::size_t size, char* out) {
  return has_avx2() ? encode_avx2(in, size, out) : 0;
}

std::size_t base64url_decode_blocks(const char* in, std::size_t size, std::uint8_t* out) {
  return has_avx2() ? decode_avx2(in, size, out) : 0;
}

#else

std::size_t base64url_encode_blocks(const std::uint8_t*, std::size_t, char*) { return 0; }
std::size_t base64url_decode_blocks(const char*, std::size_t, std::uint8_t*) { return 0; }

#endif

}  // namespace lumanor::protocol
