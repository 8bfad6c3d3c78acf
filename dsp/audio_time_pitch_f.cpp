#include "dsp/audio_time_pitch_f.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <cstdint>
#include <new>
#include <numbers>
#include <type_traits>

#include "dsp/dsp_settings.h"

#if SIGKIT_EIGHT_LANES
// Declares the eight-lane built-ins that the per-peak helpers use in the AVX2 functions.
#include <immintrin.h>
#endif

namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

// Four lanes of plain vector arithmetic (SSE on x86, NEON on ARM) for the per-peak work, whose
// selects and float-to-int steps the compiler does not vectorise by itself.
using V4 = float __attribute__((vector_size(16)));
using V4i = int32_t __attribute__((vector_size(16)));

SIGKIT_INLINE V4 Splat(float x) {
    return V4{x, x, x, x};
}

// The per-peak helpers below serve four and eight lanes (V, with integers Vi); they take and give
// vectors by reference, which keeps eight-lane vectors out of the baseline build's calling
// convention.

// The sign bit of each lane, with the other bits clear.
template <class V, class Vi>
SIGKIT_INLINE void SignBits(const V& x, Vi& out) {
    out = reinterpret_cast<Vi>(x) & (Vi{} + INT32_MIN);
}

// One half with the sign of each lane of x: what rounds x half away from zero once truncated.
template <class V, class Vi>
SIGKIT_INLINE void HalfOf(const V& x, V& out) {
    Vi sign;
    SignBits<V, Vi>(x, sign);
    out = reinterpret_cast<V>(reinterpret_cast<Vi>(V{} + 0.5f) | sign);
}

// x rounded half away from zero, as integers.
template <class V, class Vi>
SIGKIT_INLINE void RoundInt(const V& x, Vi& out) {
    V half;
    HalfOf<V, Vi>(x, half);
    out = __builtin_convertvector(x + half, Vi);
}

// The eight-lane built-ins below are only ever inlined into AVX2 functions, whose calling
// convention is not in question.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

// x truncated towards zero, as floats (|x| below 2^31, where both ways give the same value). With
// AVX one rounding step instead of two conversions: the per-peak helpers are chains of dependent
// steps, and this one is in the longest.
template <class V, class Vi>
SIGKIT_INLINE void Truncate(const V& x, V& out) {
#if SIGKIT_EIGHT_LANES
    if constexpr (sizeof(V) == 32)
        out = __builtin_ia32_roundps256(x, 0x3);  // towards zero
    else
#endif
        out = __builtin_convertvector(__builtin_convertvector(x, Vi), V);
}

// The larger and the smaller of a and b, as (b > a ? b : a) and (b > a ? a : b): with AVX one step
// each rather than a comparison and a select.
template <class V, class Vi>
SIGKIT_INLINE void MaxMin(const V& a, const V& b, V& hi, V& lo) {
#if SIGKIT_EIGHT_LANES
    if constexpr (sizeof(V) == 32) {
        hi = __builtin_ia32_maxps256(b, a);
        lo = __builtin_ia32_minps256(a, b);
        return;
    }
#endif
    const Vi more = b > a;
    hi = more ? b : a;
    lo = more ? a : b;
}

// The lanes of table that the low three bits of each lane of index name (eight lanes only).
template <class V, class Vi>
SIGKIT_INLINE void PickLanes([[maybe_unused]] const V& table, [[maybe_unused]] const Vi& index,
                             [[maybe_unused]] V& out) {
    static_assert(sizeof(V) == 32 && SIGKIT_EIGHT_LANES, "eight lanes only");
#if SIGKIT_EIGHT_LANES
    out = __builtin_ia32_permvarsf256(table, index);
#endif
}

#pragma GCC diagnostic pop

// Brings phases back to about -pi..pi. The accumulators would otherwise grow without bound and
// lose every bit of float precision within minutes of playback.
template <class V, class Vi>
SIGKIT_INLINE void WrapPhase(const V& x, V& out) {
    // x / 2 pi rounded half away from zero. The half's sign is read from the product, which so
    // stays a rounded product of its own (not fused with the sum).
    const V scaled = x * (1.0f / kTwoPi);
    V half, turns;
    HalfOf<V, Vi>(scaled, half);
    Truncate<V, Vi>(scaled + half, turns);
    out = x - turns * kTwoPi;
}

// atan2 within 1e-5 rad (a tenth of a cent of pitch error at the smallest hop); 0 for (0, 0).
template <class V, class Vi>
SIGKIT_INLINE void FastAtan2(const V& y, const V& x, V& out) {
    const Vi absMask = Vi{} + INT32_MAX;
    const V ax = reinterpret_cast<V>(reinterpret_cast<Vi>(x) & absMask);
    const V ay = reinterpret_cast<V>(reinterpret_cast<Vi>(y) & absMask);
    const Vi steep = ay > ax;
    V hi, lo;
    MaxMin<V, Vi>(ax, ay, hi, lo);
    const V t = lo / (hi > 0.0f ? hi : V{} + 1.0f), t2 = t * t;
    V a = t * (0.99997726f +
               t2 * (-0.33262347f +
                     t2 * (0.19354346f + t2 * (-0.11643287f + t2 * (0.05265332f + t2 * -0.01172120f)))));
    a = steep ? 1.57079637f - a : a;
    a = x < 0.0f ? 3.14159274f - a : a;
    // The sign of y, carried over by its bit.
    Vi sign;
    SignBits<V, Vi>(y, sign);
    out = reinterpret_cast<V>(reinterpret_cast<Vi>(a) | sign);
}

// sin and cos of phases in -pi..pi within 5e-6, with their signs turned over where flip has the
// sign bit.
template <class V, class Vi>
SIGKIT_INLINE void FastSinCos(const V& x, const Vi& flip, V& s, V& c) {
    const Vi high = x > 1.57079637f, low = x < -1.57079637f;
    // Both mirror images at once, beside the comparisons rather than after them.
    const V up = 3.14159274f - x, down = -3.14159274f - x;
    const V m = high ? up : low ? down : x;
    const V x2 = m * m;
    const V sm =
        m * (1.0f + x2 * (-1.6666667e-1f +
                          x2 * (8.3333333e-3f + x2 * (-1.9841270e-4f + x2 * 2.7557319e-6f))));
    const V cm =
        1.0f +
        x2 * (-0.5f + x2 * (4.1666667e-2f +
                            x2 * (-1.3888889e-3f + x2 * (2.4801587e-5f + x2 * -2.7557319e-7f))));
    // A mirrored cos changes sign. Signs are turned by their bit, off the chain of products.
    s = reinterpret_cast<V>(reinterpret_cast<Vi>(sm) ^ flip);
    c = reinterpret_cast<V>(reinterpret_cast<Vi>(cm) ^
                            (((high | low) & (Vi{} + INT32_MIN)) ^ flip));
}

// Local maxima this far below the frame's strongest bin are side lobes and noise floor: their
// bins go with a neighbouring peak instead of costing a peak's work of their own.
constexpr float kPeakFloor = 1e-6f;  // -60 dB in power

// A frame is tested for having no peak when the frame before had less power than this many times
// the least power of a peak (speech in this stage's frames is thousands of times stronger).
constexpr float kTestBelow = 1024.0f;

// The per-peak arithmetic runs in two passes over the peaks, as many at a time as V has lanes.
// Each group of lanes is a chain of dependent steps; split in two, the chains are half as long,
// and the processor runs all the groups of a pass side by side.

// First pass, for the peaks from r on: each peak's true frequency, its whole-bin shift, and its
// turn before wrapping (in turn, which holds its turn a hop ago).
// re, im: each peak's X * conj(Y) turned back by its bin's expected advance, so that its angle is
// the deviation from the bin's own frequency, already within -pi..pi. With Table they are
// X * conj(Y) as it is, and the turn back happens here: where the overlap divides eight, the
// expected advances repeat every eight bins, and table holds those of bins 0..7 (cos, then sin).
template <class V, class Vi, bool Table>
SIGKIT_INLINE void TrueBins(int r, const int* __restrict peaks, const float* __restrict re,
                            const float* __restrict im, float* __restrict turn, float p,
                            float expected, float inverse, const V* table, int* __restrict shifts) {
    Vi bins;
    V x, y, before, angle;
    std::memcpy(&bins, peaks + r, sizeof bins);
    std::memcpy(&x, re + r, sizeof x);
    std::memcpy(&y, im + r, sizeof y);
    std::memcpy(&before, turn + r, sizeof before);
    if constexpr (Table) {
        V ec, es;
        PickLanes<V, Vi>(table[0], bins, ec);
        PickLanes<V, Vi>(table[1], bins, es);
        const V pr = x, pi = y;
        x = pr * ec + pi * es;
        y = pi * ec - pr * es;
    }
    // A peak with no history (silence a hop ago) has (0, 0), whose angle is 0: it keeps its
    // bin's own frequency.
    FastAtan2<V, Vi>(y, x, angle);
    const V trueBin = __builtin_convertvector(bins, V) + angle * inverse;
    // Over a hop the partial must advance by its new frequency, the analysis already advances
    // it by the old one; the difference accumulates as a turn of the whole peak.
    const V t = before + (p - 1.0f) * expected * trueBin;
    Vi shift;
    RoundInt<V, Vi>(trueBin * (p - 1.0f), shift);
    std::memcpy(turn + r, &t, sizeof t);
    std::memcpy(shifts + r, &shift, sizeof shift);
}

// Second pass: each peak's turn wrapped, and its cos and sin.
template <class V, class Vi>
SIGKIT_INLINE void Turns(int r, float* __restrict turn, const int* __restrict shifts,
                         float* __restrict cs, float* __restrict sn) {
    V t, s, c;
    Vi shift;
    std::memcpy(&t, turn + r, sizeof t);
    std::memcpy(&shift, shifts + r, sizeof shift);
    WrapPhase<V, Vi>(t, t);
    // Moving a frame's bins by `shift` moves the frame's middle by shift half turns: an odd shift
    // turns the signs over (its low bit, moved to the sign).
    FastSinCos<V, Vi>(t, shift << 31, s, c);
    std::memcpy(turn + r, &t, sizeof t);
    std::memcpy(cs + r, &c, sizeof c);
    std::memcpy(sn + r, &s, sizeof s);
}

// All peaks; the arrays hold count rounded up to the lanes of V.
template <class V, class Vi, bool Table>
SIGKIT_INLINE void TurnAll(int count, const int* __restrict peaks, const float* __restrict re,
                           const float* __restrict im, float* __restrict turn, float p,
                           float expected, const V* table, float* __restrict cs,
                           float* __restrict sn, int* __restrict shifts) {
    constexpr int lanes = sizeof(V) / sizeof(float);
    const float inverse = 1.0f / expected;
    for (int r = 0; r < count; r += lanes)
        TrueBins<V, Vi, Table>(r, peaks, re, im, turn, p, expected, inverse, table, shifts);
    for (int r = 0; r < count; r += lanes) Turns<V, Vi>(r, turn, shifts, cs, sn);
}

// Rotates bins lo..hi of X (power P) by (c, s) into Z (power Q) `shift` bins away, where they are
// stronger than what an earlier peak left there. Four bins at a time: regions are a few bins
// wide, too short for a loop with a start and an end of its own. Lanes past hi keep what was
// there; the planes have room for the last group of four.
SIGKIT_INLINE void MoveBins(int lo, int hi, int shift, float c, float s, const float* __restrict xr, const float* __restrict xi,
              const float* __restrict P, float* __restrict zr, float* __restrict zi, float* __restrict Q) {
    // Each lane's bin less hi + 1, up by four a group: a lane takes part while it is negative
    // (one compare a group, where comparing with hi - j needs that made and spread anew).
    V4i past = V4i{0, 1, 2, 3} - (hi + 1 - lo);
    for (int j = lo; j <= hi; j += 4, past += 4) {
        const int d = j + shift;
        V4 ar, ai, p, br, bi, q;
        std::memcpy(&ar, xr + j, sizeof ar);
        std::memcpy(&ai, xi + j, sizeof ai);
        std::memcpy(&p, P + j, sizeof p);
        std::memcpy(&br, zr + d, sizeof br);
        std::memcpy(&bi, zi + d, sizeof bi);
        std::memcpy(&q, Q + d, sizeof q);
#if defined(__SSE__)
        // Held in registers: folded into the products as memory operands, each would be loaded
        // twice, and the moves are bound by their loads.
        asm("" : "+x"(ar), "+x"(ai));
#endif
        const V4i take = (p > q) & (past < 0);
        const V4 nr = ar * c - ai * s, ni = ar * s + ai * c;
        br = take ? nr : br;
        bi = take ? ni : bi;
        q = take ? p : q;
        std::memcpy(zr + d, &br, sizeof br);
        std::memcpy(zi + d, &bi, sizeof bi);
        std::memcpy(Q + d, &q, sizeof q);
    }
}

// One bit per lane of a comparison's mask.
SIGKIT_INLINE uint64_t MaskBits(V4i m) {
#if defined(__SSE__)
    return static_cast<uint64_t>(__builtin_ia32_movmskps(reinterpret_cast<V4>(m)));
#else
    return static_cast<uint64_t>((m[0] & 1) | (m[1] & 2) | (m[2] & 4) | (m[3] & 8));
#endif
}

// Bit sets, 64 bins to a word: peaks, the local maxima of the power above floor; valleys, the
// first of equals at a local minimum (lower than the bin before, not above the one after). Bin 0
// has no bin before it; the power past the last bin reads as zero, so the last bin needs no rule
// of its own, and the lanes past it are never peaks.
SIGKIT_INLINE void BinBits(int bins, const float* __restrict P, float floor, uint64_t* __restrict peakBits,
                           uint64_t* __restrict valleyBits) {
    const V4 none = Splat(-std::numeric_limits<float>::infinity());
    const int words = (bins + 63) / 64;
    const auto group = [&](int k, V4 before, uint64_t& pb, uint64_t& vb) {
        V4 p, after;
        std::memcpy(&p, P + k, sizeof p);
        std::memcpy(&after, P + k + 1, sizeof after);
        pb |= MaskBits((p > before) & (p >= after) & (p > floor)) << (k & 63);
        vb |= MaskBits((p < before) & (p <= after)) << (k & 63);
    };
    for (int w = 0; w < words; ++w) {
        uint64_t pb = 0, vb = 0;
        const int groups = std::min(16, (bins - 64 * w + 3) / 4);
        int g = 0;
        if (w == 0) {
            V4 p;
            std::memcpy(&p, P, sizeof p);
            group(0, __builtin_shufflevector(p, none, 4, 0, 1, 2), pb, vb);
            g = 1;
        }
        for (; g < groups; ++g) {
            const int k = 64 * w + 4 * g;
            V4 before;
            std::memcpy(&before, P + k - 1, sizeof before);
            group(k, before, pb, vb);
        }
        peakBits[w] = pb;
        valleyBits[w] = vb;
    }
}

// The sum of |x[m]| w[m] over m = from .. to - 1 (a multiple of twice the lanes of V long), added
// to sum.
template <class V, class Vi>
SIGKIT_INLINE void AddWindowed(const float* __restrict x, const float* __restrict w, int from, int to, V& sum) {
    constexpr int lanes = sizeof(V) / sizeof(float);
    V sum0 = {}, sum1 = {};
    for (int m = from; m < to; m += 2 * lanes) {
        V a, b, u, v;
        std::memcpy(&a, x + m, sizeof a);
        std::memcpy(&u, w + m, sizeof u);
        std::memcpy(&b, x + m + lanes, sizeof b);
        std::memcpy(&v, w + m + lanes, sizeof v);
        sum0 += reinterpret_cast<V>(reinterpret_cast<Vi>(a) & (Vi{} + INT32_MAX)) * u;
        sum1 += reinterpret_cast<V>(reinterpret_cast<Vi>(b) & (Vi{} + INT32_MAX)) * v;
    }
    sum += sum0 + sum1;
}

template <class V>
SIGKIT_INLINE float SumLanes(const V& v) {
    float sum = 0.0f;
    for (int q = 0; q < static_cast<int>(sizeof(V) / sizeof(float)); ++q) sum += v[q];
    return sum;
}

// Whether the sum of |x[m]| w[m] over a frame of n points stays below limit. The middle quarter,
// where the window is largest, first: a frame with sound in it exceeds the limit there already.
template <class V = V4, class Vi = V4i>
SIGKIT_INLINE bool WindowedBelow(const float* __restrict x, const float* __restrict w, int n, float limit) {
    constexpr int lanes = sizeof(V) / sizeof(float);
    if (n < 16 * lanes) {
        float sum = 0.0f;
        for (int m = 0; m < n; ++m) sum += std::fabs(x[m]) * w[m];
        return sum < limit;
    }
    const int lo = n / 2 - n / 8, hi = n / 2 + n / 8;
    V sum = {};
    AddWindowed<V, Vi>(x, w, lo, hi, sum);
    if (SumLanes(sum) >= limit) return false;
    AddWindowed<V, Vi>(x, w, 0, lo, sum);
    AddWindowed<V, Vi>(x, w, hi, n, sum);
    return SumLanes(sum) < limit;
}

#if SIGKIT_EIGHT_LANES
// BinBits eight bins at a time, for processors with AVX2 (chosen at the reset): half the
// comparisons, and a mask of eight bits from one instruction. The power past the last bin reads
// as zero for eight bins.
using V8 = float __attribute__((vector_size(32)));
using V8i = int32_t __attribute__((vector_size(32)));

__attribute__((target("arch=x86-64-v3"))) void BinBits8(int bins, const float* __restrict P, float floor,
                                                        uint64_t* __restrict peakBits,
                                                        uint64_t* __restrict valleyBits) {
    const float none = -std::numeric_limits<float>::infinity();
    const V8 least = {floor, floor, floor, floor, floor, floor, floor, floor};
    const int words = (bins + 63) / 64, groups = (bins + 7) / 8;
    // Eight bits a group, stored as the bytes of the words (which are little-endian here): one
    // flat loop, with no shifts or merges; the words' bytes past the last group stay zero.
    for (int w = 0; w < words; ++w) peakBits[w] = valleyBits[w] = 0;
    auto* __restrict peakBytes = reinterpret_cast<unsigned char*>(peakBits);
    auto* __restrict valleyBytes = reinterpret_cast<unsigned char*>(valleyBits);
    const auto group = [&](int g, const V8& p, const V8& before)
        __attribute__((always_inline, target("arch=x86-64-v3"))) {
        V8 after;
        std::memcpy(&after, P + 8 * g + 1, sizeof after);
        const V8i peak = (p > before) & (p >= after) & (p > least);
        const V8i valley = (p < before) & (p <= after);
        peakBytes[g] =
            static_cast<unsigned char>(__builtin_ia32_movmskps256(reinterpret_cast<V8>(peak)));
        valleyBytes[g] =
            static_cast<unsigned char>(__builtin_ia32_movmskps256(reinterpret_cast<V8>(valley)));
    };
    V8 p0;
    std::memcpy(&p0, P, sizeof p0);
    group(0, p0, __builtin_shufflevector(p0, V8{none}, 8, 0, 1, 2, 3, 4, 5, 6));
    for (int g = 1; g < groups; ++g) {
        V8 p, before;
        std::memcpy(&p, P + 8 * g, sizeof p);
        std::memcpy(&before, P + 8 * g - 1, sizeof before);
        group(g, p, before);
    }
}

// TurnAll eight peaks at a time; the arrays hold count rounded up to eight. byTable: re and im
// are X * conj(Y) not yet turned back, and the expected advances repeat every eight bins.
__attribute__((target("arch=x86-64-v3"))) void TurnAll8(
    int count, const int* __restrict peaks, const float* __restrict re, const float* __restrict im,
    float* __restrict turn, float p, float expected, bool byTable,
    const float* __restrict expectCos, const float* __restrict expectSin, float* __restrict cs,
    float* __restrict sn, int* __restrict shifts) {
    if (byTable) {
        V8 table[2];
        std::memcpy(&table[0], expectCos, sizeof table[0]);
        std::memcpy(&table[1], expectSin, sizeof table[1]);
        TurnAll<V8, V8i, true>(count, peaks, re, im, turn, p, expected, table, cs, sn, shifts);
    } else {
        TurnAll<V8, V8i, false>(count, peaks, re, im, turn, p, expected, nullptr, cs, sn, shifts);
    }
}

// WindowedBelow eight samples at a time.
__attribute__((target("arch=x86-64-v3"))) bool WindowedBelow8(const float* __restrict x, const float* __restrict w,
                                                              int n, float limit) {
    return WindowedBelow<V8, V8i>(x, w, n, limit);
}

bool EightLanes() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
#endif

}  // namespace

CAudioTimePitchF::CAudioTimePitchF(const DspSettings* settings) : settings_(settings) {}

CAudioTimePitchF::~CAudioTimePitchF() {
    Free();
}

void CAudioTimePitchF::Free() {
    for (auto* v : {&history_, &pending_, &window_, &synWindow_, &spectrum_, &prevSpectrum_,
                    &synSpectrum_, &power_, &synPower_, &turn_, &nextTurn_, &expectCos_, &expectSin_, &peakRe_, &peakIm_, &peakTurn_,
                    &peakCos_, &peakSin_})
        *v = {};
    for (auto* v : {&peaks_, &peakLast_, &peakShift_}) *v = {};
    peakBits_ = {};
    valleyBits_ = {};
    fft_.reset();
    allocated_ = false;
    ready_ = false;
}

// Everything at the largest size, once, so that no allocation happens in the audio path.
bool CAudioTimePitchF::Allocate() {
    try {
        for (auto* v : {&history_, &pending_}) v->Allocate((kRun + 1) * kMaxSize);
        for (auto* v : {&window_, &synWindow_}) v->Allocate(kMaxSize);
        for (auto* v : {&spectrum_, &prevSpectrum_, &synSpectrum_}) v->Allocate(2 * kPlane);
        for (auto* v : {&power_, &synPower_, &turn_, &nextTurn_, &expectCos_, &expectSin_}) v->Allocate(kPlane);
        // Per peak: room for the last group of eight.
        for (auto* v : {&peakRe_, &peakIm_, &peakTurn_, &peakCos_, &peakSin_}) v->Allocate(kMaxBins + 8);
        for (auto* v : {&peaks_, &peakLast_, &peakShift_}) v->Allocate(kMaxBins + 8);
        // One word more than the bins need (see FindPeaks); the valley words are read four at a
        // time (see FindRegions), so none is left undefined.
        for (auto* v : {&peakBits_, &valleyBits_}) v->Allocate(kMaxBins / 64 + 2);
        std::fill_n(valleyBits_.data(), kMaxBins / 64 + 2, uint64_t{0});
    } catch (const std::bad_alloc&) {
        Free();
        if (report_) report_("Out of memory");
        return false;
    }
    allocated_ = true;
    return true;
}

void CAudioTimePitchF::Reset(int rate, int order, int overlap) {
    ready_ = false;
    askedOrder_ = order;
    askedOverlap_ = overlap;
    if (order < 1 || order > kMaxOrder) order = 8;
    if (overlap < 1 || overlap > kMaxOverlap) overlap = 4;
    n_ = 1 << order;
    bins_ = n_ / 2 + 1;
    if (rate > 0) rate_ = rate;
    order_ = order;
    overlap_ = overlap;
    pitch_ = 1.0f;
    if (!allocated_ && !Allocate()) return;
#if SIGKIT_EIGHT_LANES
    eightLanes_ = !fourLanes_ && EightLanes();
#endif
    for (int i = 0; i < kMaxOverlap; ++i) start_[i] = n_ * i / overlap;
    phase_ = 0;
    // The first frame due is the first that does not start at 0.
    due_ = 0;
    while (due_ < overlap && start_[due_] == 0) ++due_;
    due_ %= overlap;
    sigkit::ZeroFloat(history_.data(), n_);
    quiet_ = n_;
    sigkit::ZeroFloat(pending_.data(), (kRun + 1) * n_);
    ClearState();
    // Without a transform the frames are only windowed: no spectral change, but no failure.
    // Every play resets the chain: a transform of the same size is kept, not set up again.
    if (!fft_ || fft_->Order() != order || fftFourLanes_ != fourLanes_) {
        fft_ = sigkit::RealFft::Create(order, fourLanes_);
        fftFourLanes_ = fourLanes_;
    }
    MakeWindow();
    // A partial at bin k advances by k * 2 pi / overlap over one hop.
    for (int k = 0; k < bins_; ++k) {
        const double a = 2.0 * std::numbers::pi * (k % overlap) / overlap;
        expectCos_[static_cast<size_t>(k)] = static_cast<float>(std::cos(a));
        expectSin_[static_cast<size_t>(k)] = static_cast<float>(std::sin(a));
    }
    // A partial weaker than a sine of one step of 16-bit output (amplitude 2^-15) is not worth a
    // peak of its own: after the analysis window (sum N / 2, with 1/sqrt(N) folded in) such a sine
    // has a power of N / 16 * 2^-30 in its bin. Sound-card dither and resampler residue stay
    // below it, so quiet stretches cost no peak work.
    quietest_ = fft_ ? static_cast<float>(n_) / 16.0f * 0x1p-30f : 0.0f;
    // Half of that power, as an amplitude: far more room than the rounding of the sums needs.
    quietBound_ = std::sqrt(0.5f * quietest_);
    ready_ = true;
}

void CAudioTimePitchF::MakeWindow() {
    sigkit::SetFloat(1.0f, window_.data(), n_);
    sigkit::WindowHann(window_.data(), n_);
    // The transforms run unscaled; their 1/sqrt(N) each way is taken here, once per reset.
    const float scale = fft_ ? 1.0f / std::sqrt(static_cast<float>(n_)) : 1.0f;
    sigkit::MulFloatC(window_.data(), scale * 4.0f / static_cast<float>(overlap_), synWindow_.data(), n_);
    sigkit::MulFloatC(window_.data(), scale, window_.data(), n_);
}

// Zeroes n floats (rounded up to eight). The zero is read from a volatile so
// that the compiler cannot turn the loop back into a library call: for the few hundred bytes of
// a frame's arrays, the call and its set-up cost more than the stores.
SIGKIT_INLINE void ZeroGroups(float* __restrict p, int n) {
    static volatile float none = 0.0f;
    const V4 zero = Splat(none);
    // Eight at a time (one store on processors with AVX): the arrays have room past n.
    for (int k = 0; k < n; k += 8) {
        std::memcpy(p + k, &zero, sizeof zero);
        std::memcpy(p + k + 4, &zero, sizeof zero);
    }
}

// The synthesis spectrum and its power in one pass.
SIGKIT_INLINE void CAudioTimePitchF::ZeroSynthesis() {
    static volatile float none = 0.0f;
    const V4 zero = Splat(none);
    float* __restrict zr = synSpectrum_.data();
    float* __restrict zi = zr + kPlane;
    float* __restrict q = synPower_.data();
    const int bins = bins_;
    for (int k = 0; k < bins; k += 8)
        for (float* p : {zr + k, zr + k + 4, zi + k, zi + k + 4, q + k, q + k + 4}) std::memcpy(p, &zero, sizeof zero);
}

SIGKIT_INLINE void CAudioTimePitchF::ZeroSpectrum(float* spectrum) {
    ZeroGroups(spectrum, bins_);
    ZeroGroups(spectrum + kPlane, bins_);
}

void CAudioTimePitchF::ClearState() {
    // With the eight floats past the last bin that groups of eight read; nothing writes them later.
    const int padded = bins_ + 8;
    for (auto* v : {&spectrum_, &prevSpectrum_, &synSpectrum_}) {
        sigkit::ZeroFloat(v->data(), padded);
        sigkit::ZeroFloat(v->data() + kPlane, padded);
    }
    for (auto* v : {&power_, &synPower_, &turn_, &nextTurn_}) sigkit::ZeroFloat(v->data(), padded);
    deferred_ = false;
    lastStrongest_ = 0.0f;
}

bool CAudioTimePitchF::Process(float pitch, int count, int order, int overlap, const float* in,
                               float* out) {
    pitch_ = pitch;
    if (order != askedOrder_ || overlap != askedOverlap_) {
        Reset(0, order, overlap);
        pitch_ = pitch;
    }
    if (!ready_ || count <= 0) return false;
    ProcessSamples(in, out, count);
    return true;
}

// The input goes into a run of kRun N samples, each sample once, after the N before it: a frame
// due at position p of the run (after its newest sample) is history[p .. p + N), and its result is
// added to pending[p .. p + N). A sample at position p takes the sum at p + 1, which no frame due
// after it changes, so the sums are read a whole block at once, once its frames are done. At the
// end of the run its last N samples and sums move to its start.
SIGKIT_WIDE_CLONES void CAudioTimePitchF::ProcessSamples(const float* in, float* out, int count) {
    const int n = n_, mask = n - 1, run = kRun * n;
    // Not restrict: the frames read the history and add to the sums in between.
    float* history = history_.data();
    float* pending = pending_.data();
    // Frames come due in the order of their starts, those starting at 0 when the stream position
    // reaches a multiple of N; the next one is kept rather than searched for, which would cost a
    // mispredicted branch per frame.
    const auto dueAt = [&](int i) { return start_[i] == 0 ? n : start_[i]; };
    // The zero samples at the end of the input so far (up to N), by the bits, so that the loop
    // vectorises and a denormal is not taken for zero where the processor treats it so.
    const auto countQuiet = [&](const float* __restrict x, int len) {
        uint32_t any = 0;
        for (int j = 0; j < len; ++j) {
            uint32_t bits;
            std::memcpy(&bits, x + j, sizeof bits);
            any |= bits << 1;
        }
        if (any == 0) {
            quiet_ = std::min(quiet_ + len, n);
            return;
        }
        const auto sound = [&](int j) {
            uint32_t bits;
            std::memcpy(&bits, x + j, sizeof bits);
            return (bits << 1) != 0;
        };
        int last = len - 1;
        while (!sound(last)) --last;
        quiet_ = len - 1 - last;
    };
    for (int done = 0; done < count;) {
        const int from = phase_, len = std::min(count - done, run - from), end = from + len;
        const float* __restrict x = in + done;
        std::memcpy(history + n + from, x, static_cast<size_t>(len) * sizeof(float));
        int counted = from;
        for (;;) {
            const int due = dueAt(due_), at = (counted & ~mask) + due;
            if (at > end) break;
            countQuiet(x + (counted - from), at - counted);
            counted = at;
            // Every frame whose start falls here, each once: with one frame, the next due is
            // the same frame again N samples later.
            int frames = 0;
            do {
                ProcessFrame(at);
                due_ = due_ + 1 == overlap_ ? 0 : due_ + 1;
            } while (++frames < overlap_ && dueAt(due_) == due);
        }
        if (counted < end) countQuiet(x + (counted - from), end - counted);
        // The sums are read once, then cleared for the frames of the next run; the sum at from
        // was read by the block before, and the one at end is cleared by the block after.
        std::memcpy(out + done, pending + from + 1, static_cast<size_t>(len) * sizeof(float));
        std::memset(pending + from, 0, static_cast<size_t>(len) * sizeof(float));
        phase_ = end;
        if (end == run) {
            std::memcpy(history, history + run, static_cast<size_t>(n) * sizeof(float));
            deferredAt_ -= run;
            std::memcpy(pending, pending + run, static_cast<size_t>(n) * sizeof(float));
            ZeroGroups(pending + run, n);
            phase_ = 0;
        }
        done += len;
    }
}

// Built for wider vector units too (see sigkit.h); everything it does per frame is inlined into it.
SIGKIT_WIDE_CLONES void CAudioTimePitchF::ProcessFrame(int at) {
    const int n = n_;
    const float* __restrict h = history_.data() + at;
    float* __restrict p = pending_.data() + at;
    const float* __restrict w = window_.data();
    const float* __restrict sw = synWindow_.data();
    if (!fft_) {
        // Without a transform the frame is only windowed, on the way in and on the way out.
        for (int m = 0; m < n; ++m) p[m] += h[m] * w[m] * sw[m];
        return;
    }
    // Silence (the gaps in speech) transforms to silence; it still becomes the previous frame.
    if (quiet_ >= n) {
        ZeroSpectrum(prevSpectrum_.data());
        ZeroGroups(turn_.data(), bins_);
        deferred_ = false;
        lastStrongest_ = 0.0f;
        return;
    }
    // No bin of a frame has more than the sum of its windowed samples' magnitudes; below the
    // least power of a peak (with room for the rounding of both sums) the frame has no peak, and
    // its synthesis is silent. Its spectrum matters only as the previous frame of a next frame
    // that has peaks: it is made then, from its samples, which the history keeps until then.
    // A frame right after strong sound is not tested: one hop seldom takes a strong frame down
    // to the noise floor, and at worst a quiet frame is transformed as any other.
    if (lastStrongest_ < kTestBelow * quietest_ && skipQuiet_) {
        const float limit = quietBound_;
#if SIGKIT_EIGHT_LANES
        const bool quiet = eightLanes_ ? WindowedBelow8(h, w, n, limit) : WindowedBelow(h, w, n, limit);
#else
        const bool quiet = WindowedBelow(h, w, n, limit);
#endif
        if (quiet) {
            deferredAt_ = at;
            deferred_ = true;
            lastStrongest_ = 0.0f;
            ZeroGroups(turn_.data(), bins_);
            return;
        }
    }
    const float strongest =
        fft_->ForwardSplitWindowedPower(h, w, spectrum_.data(), spectrum_.data() + kPlane, power_.data());
    lastStrongest_ = strongest;
    if (Vocode(strongest)) fft_->InverseSplitAdd(spectrum_.data(), spectrum_.data() + kPlane, sw, p);
}

SIGKIT_INLINE bool CAudioTimePitchF::Vocode(float strongest) {
    const int bins = bins_;
    FindPeaks(strongest);
    if (peakCount_ > 0) {
        // The same call as for any frame, so that the spectrum is the same to the bit; the
        // synthesis power, cleared below, takes its power.
        if (deferred_)
            fft_->ForwardSplitWindowedPower(history_.data() + deferredAt_, window_.data(), prevSpectrum_.data(),
                                            prevSpectrum_.data() + kPlane, synPower_.data());
        // The peaks' turns first: a short pass of long chains of dependent steps, which the
        // processor finishes while it runs the work below, which needs none of their results.
        TurnPeaks();
        FindRegions();
        ZeroSynthesis();
        MovePeaks();
    } else {
        ZeroGroups(nextTurn_.data(), bins);
    }

    // The analysis becomes the previous frame's, the synthesis goes to the inverse transform.
    std::swap(prevSpectrum_, spectrum_);
    std::swap(spectrum_, synSpectrum_);
    std::swap(turn_, nextTurn_);
    deferred_ = false;
    return peakCount_ > 0;
}

// The bins that are local maxima of the power (its largest value given), in rising order.
// This and FindRegions are written without branches on the data: on speech and noise they would
// be mispredicted at random.
SIGKIT_INLINE void CAudioTimePitchF::FindPeaks(float strongest) {
    const int bins = bins_;
    const float* __restrict P = power_.data();
    const float floor = std::max(strongest * kPeakFloor, quietest_);

    const int words = (bins + 63) / 64;
    uint64_t* __restrict peakBits = peakBits_.data();
    uint64_t* __restrict valleyBits = valleyBits_.data();
#if SIGKIT_EIGHT_LANES
    if (eightLanes_)
        BinBits8(bins, P, floor, peakBits, valleyBits);
    else
#endif
        BinBits(bins, P, floor, peakBits, valleyBits);
    // FindRegions reads the word after a gap's first one.
    valleyBits[words] = 0;
    int* __restrict peaks = peaks_.data();
    int count = 0;
    for (int w = 0; w < words; ++w)
        for (uint64_t b = peakBits[w]; b != 0; b &= b - 1) peaks[count++] = 64 * w + std::countr_zero(b);
    peakCount_ = count;
}

#if SIGKIT_EIGHT_LANES
namespace {

// The ends of eight gaps from their peaks a (span bins long) and their valley bits v (bit 0 the
// peak's bin, `reach` bits known): where a gap has one valley or none, v | 1 (bit 0 is never a
// valley) converts to a float whose exponent is the place of its highest bit. Returns the gaps
// left to the search as bits.
__attribute__((always_inline, target("arch=x86-64-v3"))) inline unsigned GapEndsOf(const V8i& a, const V8i& span,
                                                                                 const V8i& v, int reach,
                                                                                 int* __restrict lasts) {
    using V8u = uint32_t __attribute__((vector_size(32)));
    const V8u u = reinterpret_cast<V8u>(v);
    const V8i plain = ((u & (u - 1)) == 0) & (span <= reach);
    const V8 f = __builtin_convertvector(v | 1, V8);
    const V8i at = a + (reinterpret_cast<V8i>(f) >> 23) - 127;
    std::memcpy(lasts, &at, sizeof at);
    return ~static_cast<unsigned>(__builtin_ia32_movmskps256(reinterpret_cast<V8>(plain))) & 0xff;
}

// The region ends of eight gaps between peaks (peaks[i] .. peaks[i + 1]) at once, for processors
// with AVX2, as FindRegions finds those of gaps with one valley or none; the gaps it leaves to the
// search valley by valley are returned as bits. Each gap's valley bits come from the four bytes
// around its peak's.
__attribute__((target("arch=x86-64-v3"))) unsigned GapEnds8(const int* __restrict peaks,
                                                            const unsigned char* __restrict valleyBytes,
                                                            int* __restrict lasts) {
    V8i a, b;
    std::memcpy(&a, peaks, sizeof a);
    std::memcpy(&b, peaks + 1, sizeof b);
    const V8i span = b - a, none = {}, ones = none - 1;
    const V8i bytes = __builtin_ia32_gathersiv8si(none, reinterpret_cast<const int*>(valleyBytes), a >> 3, ones, 1);
    // 25 bits of each gap from its peak's on (a shift by 32 or more gives 0).
    const V8i v = __builtin_ia32_psrlv8si(bytes, a & 7) & ~__builtin_ia32_psllv8si(ones, span);
    return GapEndsOf(a, span, v, 25, lasts);
}

// GapEnds8 for spectra of up to 224 bins, whose valley bits fit one register: each gap's 32 bits
// from its peak's on come from two of its words picked by permutes rather than a gather, which is
// slow. The words past the bins' are never picked.
__attribute__((target("arch=x86-64-v3"))) unsigned GapEnds8Short(const int* __restrict peaks,
                                                                 const uint64_t* __restrict valleyBits,
                                                                 int* __restrict lasts) {
    V8i a, b, words;
    std::memcpy(&a, peaks, sizeof a);
    std::memcpy(&b, peaks + 1, sizeof b);
    std::memcpy(&words, valleyBits, sizeof words);
    const V8i span = b - a, none = {}, ones = none - 1, s = a & 31;
    const V8i lo = __builtin_ia32_permvarsi256(words, a >> 5), hi = __builtin_ia32_permvarsi256(words, (a >> 5) + 1);
    const V8i v = (__builtin_ia32_psrlv8si(lo, s) | __builtin_ia32_psllv8si(hi, 32 - s)) &
                  ~__builtin_ia32_psllv8si(ones, span);
    return GapEndsOf(a, span, v, 31, lasts);
}

}  // namespace
#endif

// Each peak's last bin: every bin belongs to the peak on its side of the lowest bin between two
// peaks (the first of equals), or to the left one when no bin between them is below it. That bin
// is always a valley, and every valley between two peaks is below the left one: a bin that rose
// above it on the way would make a peak of its own before the fall to the valley. Between two
// peaks there is nearly always one valley or none, which decides the region alone: a gap's valleys
// are taken as one word, and only gaps with more are searched valley by valley.
SIGKIT_INLINE void CAudioTimePitchF::FindRegions() {
    const int bins = bins_, count = peakCount_;
    const float* __restrict P = power_.data();
    const int* __restrict peaks = peaks_.data();
    const uint64_t* __restrict valleyBits = valleyBits_.data();
    int* __restrict lasts = peakLast_.data();
    static_assert(std::endian::native == std::endian::little, "valley words are read as bytes");
    const auto* __restrict valleyBytes = reinterpret_cast<const unsigned char*>(valleyBits);
    // The lowest valley of a gap a .. b, the first of equals; a when there is none.
    const auto search = [&](unsigned a, unsigned b) {
        unsigned last = a;
        float low = P[a];
        for (unsigned k = a / 64; k <= (b - 1) / 64; ++k) {
            uint64_t bits = valleyBits[k];
            if (k == a / 64) bits &= ~uint64_t{0} << a % 64;
            if (k == (b - 1) / 64) bits &= ~uint64_t{0} >> (63 - (b - 1) % 64);
            for (; bits != 0; bits &= bits - 1) {
                const unsigned at = 64 * k + static_cast<unsigned>(std::countr_zero(bits));
                if (P[at] < low) {
                    low = P[at];
                    last = at;
                }
            }
        }
        return static_cast<int>(last);
    };
    const int gaps = count - 1;
    int r = 0;
#if SIGKIT_EIGHT_LANES
    if (eightLanes_ && gaps >= 8) {
        // The last eight overlap the ones before rather than running past the last gap.
        for (int g = 0; g < gaps; g += 8) {
            const int from = std::min(g, gaps - 8);
            const unsigned fails = bins <= 224 ? GapEnds8Short(peaks + from, valleyBits, lasts + from)
                                               : GapEnds8(peaks + from, valleyBytes, lasts + from);
            for (unsigned left = fails; left != 0; left &= left - 1) {
                const int i = from + std::countr_zero(left);
                lasts[i] = search(static_cast<unsigned>(peaks[i]), static_cast<unsigned>(peaks[i + 1]));
            }
        }
        r = gaps;
    }
#endif
    unsigned a = static_cast<unsigned>(peaks[r]);
    for (; r < gaps; ++r) {
        const unsigned b = static_cast<unsigned>(peaks[r + 1]), span = b - a;
        // The valley bits of bins a .. b - 1, from the eight bytes around a's (the words are
        // little-endian; FindPeaks leaves a zero word after the last). Bit 0, the peak, is never
        // a valley.
        uint64_t v;
        std::memcpy(&v, valleyBytes + a / 8, sizeof v);
        v = (v >> a % 8) & ~(~uint64_t{0} << span % 64);
        if ((span > 57) | ((v & (v - 1)) != 0)) [[unlikely]]
            lasts[r] = search(a, b);
        else  // the one valley, or with none bit 0: the peak
            lasts[r] = static_cast<int>(a + (static_cast<unsigned>(std::countl_zero(v | 1)) ^ 63));
        a = b;
    }
    lasts[count - 1] = bins - 1;
}

void CAudioTimePitchF::FindRegionsOf(const float* power, float strongest, std::vector<int>& peaks,
                                     std::vector<int>& lasts) {
    peaks.clear();
    lasts.clear();
    if (!ready_) return;
    std::memcpy(power_.data(), power, static_cast<size_t>(bins_) * sizeof(float));
    FindPeaks(strongest);
    if (peakCount_ == 0) return;
    FindRegions();
    peaks.assign(peaks_.data(), peaks_.data() + peakCount_);
    lasts.assign(peakLast_.data(), peakLast_.data() + peakCount_);
}

// Per peak: its true frequency from its phase advance over one hop, and the turn and whole-bin
// shift that move it to pitch times that frequency. One pass over all peaks, without branches,
// so that the compiler runs several peaks at once.
SIGKIT_INLINE void CAudioTimePitchF::TurnPeaks() {
    const int count = peakCount_;
    const float* __restrict xr = spectrum_.data();
    const float* __restrict xi = xr + kPlane;
    const float* __restrict yr = prevSpectrum_.data();
    const float* __restrict yi = yr + kPlane;
    const float* __restrict ec = expectCos_.data();
    const float* __restrict es = expectSin_.data();
    const int* __restrict peaks = peaks_.data();
    float* __restrict re = peakRe_.data();
    float* __restrict im = peakIm_.data();
    float* __restrict turn = peakTurn_.data();
#if SIGKIT_EIGHT_LANES
    // The eight-lane pass turns the products back itself where it can (see TrueBins), which spares
    // this loop two loads and two products per peak.
    const bool byTable = eightLanes_ && bins_ >= 8 && 8 % overlap_ == 0;
#else
    constexpr bool byTable = false;
#endif
    // Two peaks a round: the loop's own steps are a fifth of its work otherwise.
    const auto gather = [&](auto turnBack) {
#pragma GCC unroll 2
        for (int r = 0; r < count; ++r) {
            const int k = peaks[r];
            // X * conj(Y), turned by the bin's expected advance backwards.
            const float pr = xr[k] * yr[k] + xi[k] * yi[k];
            const float pi = xi[k] * yr[k] - xr[k] * yi[k];
            if constexpr (decltype(turnBack)::value) {
                re[r] = pr * ec[k] + pi * es[k];
                im[r] = pi * ec[k] - pr * es[k];
            } else {
                re[r] = pr;
                im[r] = pi;
            }
            turn[r] = turn_[static_cast<size_t>(k)];
        }
    };
    if (byTable)
        gather(std::false_type{});
    else
        gather(std::true_type{});
    // The last group of four or eight runs on quiet lanes: eight stores each, whatever the count.
    const V4 zero = {};
    const V4i none = {};
    for (int* p : {peaks_.data() + count, peaks_.data() + count + 4}) std::memcpy(p, &none, sizeof none);
    for (float* p : {re, im, turn}) {
        std::memcpy(p + count, &zero, sizeof zero);
        std::memcpy(p + count + 4, &zero, sizeof zero);
    }
    const float expected = kTwoPi / static_cast<float>(overlap_);
#if SIGKIT_EIGHT_LANES
    if (eightLanes_)
        TurnAll8(count, peaks, re, im, turn, pitch_, expected, byTable, ec, es, peakCos_.data(),
                 peakSin_.data(), peakShift_.data());
    else
#endif
        TurnAll<V4, V4i, false>(count, peaks, re, im, turn, pitch_, expected, nullptr,
                                peakCos_.data(), peakSin_.data(), peakShift_.data());
}

// The bins around each peak move together by the peak's whole-bin shift, keeping their magnitudes
// and their phases relative to each other; where two peaks land on one bin the stronger wins.
SIGKIT_INLINE void CAudioTimePitchF::MovePeaks() {
    using V8f = float __attribute__((vector_size(32)));
    const int bins = bins_, count = peakCount_;
    const float* __restrict xr = spectrum_.data();
    const float* __restrict P = power_.data();
    float* __restrict zr = synSpectrum_.data();
    float* __restrict Q = synPower_.data();
    float* __restrict next = nextTurn_.data();
    const int* __restrict lasts = peakLast_.data();
    const int* __restrict shifts = peakShift_.data();
    const float* __restrict turns = peakTurn_.data();
    const float* __restrict cs = peakCos_.data();
    const float* __restrict sn = peakSin_.data();
    int first = 0;
    for (int r = 0; r < count; ++r) {
        const int last = lasts[r], shift = shifts[r];
        // Eight bins at once whatever the length (one store with AVX), so that most regions take no
        // branch of their own; the next region overwrites what runs past this one's end.
        const float tr = turns[r];
        const V8f t = {tr, tr, tr, tr, tr, tr, tr, tr};
        std::memcpy(next + first, &t, sizeof t);
        for (int j = first + 8; j <= last; j += 8) std::memcpy(next + j, &t, sizeof t);
        const int lo = std::max(first, -shift), hi = std::min(last, bins - 1 - shift);
        if (lo <= hi)
            MoveBins(lo, hi, shift, cs[r], sn[r], xr, xr + kPlane, P, zr, zr + kPlane, Q);
        first = last + 1;
    }
}

void CAudioTimePitchF::Reset(int rate, int /*channels*/) {
    const int order = settings_ ? settings_->TimePitchOrder.load(std::memory_order_relaxed) : 8;
    const int overlap = settings_ ? settings_->TimePitchOverlays.load(std::memory_order_relaxed) : 8;
    Reset(rate, order, overlap);
}

DspStageResult CAudioTimePitchF::Process(const DspBlock& b) {
    if (!DspTimeScaleWanted(b) || !b.settings) return DspStageResult::Skipped(b);
    const int order = b.settings->TimePitchOrder.load(std::memory_order_relaxed);
    const int overlap = b.settings->TimePitchOverlays.load(std::memory_order_relaxed);
    // A stage that could not get its buffers leaves the block as it came.
    if (!Process(b.speed, b.frames, order, overlap, b.in, b.out)) return DspStageResult::Skipped(b);
    return DspStageResult::ToOut(b);
}
