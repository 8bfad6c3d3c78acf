/*
 * Computes logarithms, powers of ten and cosines from tables in 16-bit fixed point, and builds the
 * decoder's spectral, filter, excitation and gain steps on them. Square roots, general powers,
 * noise suppression and period scaling all combine a logarithm with pow10_fxp, while LSFs go
 * through lpc_clmp and cos_fxp to become predictor coefficients for the filter routines. Nothing
 * is remembered between calls: filter histories, the previous scale and the noise level belong to
 * the caller and must be in place beforehand. Since the operators saturate and truncate, the order
 * of operations is part of the result.
 */
#include "codecs/melp_math.h"

#include "codecs/basic_op.h"
#include "codecs/melp_tables.h"

namespace melp {

namespace {

using namespace talvo::fixed::melp;
using talvo::fixed::melp::round;

constexpr int32_t kOneQ25 = 33554431;  // 1.0 in Q25 (2^25 - 1)
constexpr int kMaxOrder = 10;
constexpr int kMaxPeriod = 160;

}  // namespace

// Doubles x until bit 7 or higher is set, looks up the integer part n and interpolates with the
// low seven bits. Each doubling is taken back through the exponent times t[1], the log of 2. With
// x = 1 and q = 0, seven doublings give 128, so n = 1 and the exponent is 0.
int16_t log10_fxp(int16_t x, int16_t q) {
    // A non-positive argument has no logarithm; it gives the floor value, like 0 does.
    if (x <= 0) return -32767;
    const int16_t* t = kMelpLog10Table;
    int16_t exponent = sub(7, q);
    while (shr(x, 7) == 0) {
        x = shl(x, 1);
        exponent = sub(exponent, 1);
    }
    const int16_t n = shr(x, 7);  // 1..255
    const int16_t frac = shl(static_cast<int16_t>(x & 127), 8);
    int16_t y = shr(t[n - 1], 1);
    y = add(y, extract_l(L_shr(L_mult(t[1], exponent), 2)));
    y = add(y, shr(mult(sub(t[n], t[n - 1]), frac), 1));
    return y;
}

// Works like log10_fxp with n taken from bits 23 to 30. Q11 leaves room for large arguments: log10
// of 2^30 is about 9.03, which overflows 16 bits in Q12.
int16_t L_log10_fxp(int32_t x, int16_t q) {
    if (x <= 0) return -32767;
    const int16_t* t = kMelpLog10Table;
    int16_t exponent = sub(23, q);
    while (L_shr(x, 23) == 0) {
        x = L_shl(x, 1);
        exponent = sub(exponent, 1);
    }
    const int16_t n = extract_l(L_shr(x, 23));  // 1..255
    const int32_t frac = L_shl(x & 0x7FFFFF, 8);
    const int16_t interp = extract_h(L_mpy_ls(frac, sub(t[n], t[n - 1])));
    int16_t y = shr(t[n - 1], 2);
    y = add(y, extract_l(L_shr(L_mult(t[1], exponent), 3)));
    y = add(y, shr(interp, 2));
    return y;
}

int16_t pow10_fxp(int16_t x, int16_t q) {
    const int16_t* p = kMelpPow10Table;
    // The shift rounds down, so the table fraction stays non-negative: x = -2048 (-0.5) splits
    // into n = -1 and i = 128, that is 0.1 times 10^0.5.
    const int16_t n = shr(x, 12);
    if (n < -4) return 0;
    if (n > 4) return 32767;
    const int16_t i = static_cast<int16_t>((x & 0x0FF0) >> 4);
    const int16_t frac = static_cast<int16_t>((x & 15) << 11);
    const int16_t m = add(p[i], mult(sub(p[i + 1], p[i]), frac));
    const int32_t l = L_mult(kMelpPow10Multipliers[n + 4], m);
    if (n >= 0) {
        // For q above 12 the count is negative and L_shr shifts left, saturating.
        const int32_t r = L_shr(l, sub(12, q));
        if (extract_h(r) != 0) return 32767;
        return extract_l(r);  // 32768..65535 wrap negative, as the coder's output expects
    }
    return extract_l(L_shr(l, add(kMelpPow10NegativeShifts[n + 4], sub(12, q))));
}

int16_t sqrt_fxp(int16_t x, int16_t q) {
    // The logarithm of zero is a finite floor whose half would still give about 10^-4, so zero is
    // caught here.
    if (x == 0) return 0;
    return pow10_fxp(shr(log10_fxp(x, q), 1), q);
}

int16_t L_pow_fxp(int32_t x, int16_t power, int16_t qIn, int16_t qOut) {
    if (x == 0) return 0;
    return pow10_fxp(mult(power, shl(L_log10_fxp(x, qIn), 1)), qOut);
}

int16_t cos_fxp(int16_t x) {
    const int16_t* c = kMelpCosineTable;
    int16_t t = x < 0 ? negate(x) : x;
    bool negative = false;
    // Uses cos(pi - y) = -cos(y): 24576, three quarters of pi, folds to 8191 and the result is
    // negated.
    if (t > 16384) {
        t = sub(32767, t);
        negative = true;
    }
    const int16_t i = shr(t, 7);
    int16_t y = 0;
    // At t = 16384 the index is 128 and the cosine is zero, so the table is not read.
    if (i < 128) {
        const int16_t frac = shl(sub(t, shl(i, 7)), 8);
        y = add(c[i], mult(frac, sub(c[i + 1], c[i])));
    }
    return negative ? negate(y) : y;
}

// The step carries scale extra fraction bits, and index N reaches qmax when stepsQ is N << (15 -
// scale). For a range of 1000, N = 10 and scale = 4, stepsQ is 20480, the step 1600, and 16000 >>
// 4 gives 1000.
int16_t quant_u_dec(int16_t index, int16_t qmin, int16_t qmax, int16_t stepsQ, int16_t scale) {
    const int16_t step = divide_s(sub(qmax, qmin), stepsQ);
    const int32_t l = L_add(L_shl(L_deposit_l(qmin), scale), L_shr(L_mult(step, index), 1));
    return extract_l(L_shr(l, scale));
}

int16_t lin_int_bnd(int16_t x, int16_t x0, int16_t x1, int16_t y0, int16_t y1) {
    if (x <= x0) return y0;
    if (x >= x1) return y1;
    // The two bounds above guarantee x1 > x0 here. The numerator must not be negative for
    // divide_s, so y1 must be at least y0.
    return add(y0, divide_s(mult(sub(x, x0), sub(y1, y0)), sub(x1, x0)));
}

void interp_array(const int16_t* prev, const int16_t* cur, int16_t* out, int16_t f, int n) {
    // The general formula would weight by 32767/32768 and turn 1000 into 999, so the ends are
    // copied exactly.
    if (f == 0) {
        for (int i = 0; i < n; i++) out[i] = prev[i];
        return;
    }
    if (f == 32767) {
        for (int i = 0; i < n; i++) out[i] = cur[i];
        return;
    }
    const int16_t g = sub(32767, f);
    for (int i = 0; i < n; i++) out[i] = add(mult(f, cur[i]), mult(g, prev[i]));
}

void lpc_clmp(int16_t* lsf, int16_t delta, int order) {
    bool unsorted = true;
    for (int pass = 0; pass < 10 && unsorted; pass++) {
        unsorted = false;
        for (int i = 0; i < order - 1; i++) {
            if (lsf[i + 1] < lsf[i]) {
                const int16_t t = lsf[i];
                lsf[i] = lsf[i + 1];
                lsf[i + 1] = t;
                unsorted = true;
            }
        }
    }
    // Ten passes suffice for order 10: nine sort a fully reversed set and the tenth finds nothing
    // to swap.
    if (unsorted) return;

    const int16_t twoDelta = shl(delta, 1);
    const int16_t top = sub(32767, delta);
    for (int pass = 0; pass < 10; pass++) {
        for (int i = 0; i < order - 1; i++) {
            const int16_t d = sub(lsf[i + 1], lsf[i]);
            if (d >= delta) continue;
            // Each side takes half of the shortage, unless its other neighbour or the range end is
            // close. With delta 409 and a gap of 209, both move by 100.
            int16_t step1 = shr(sub(delta, d), 1);
            int16_t step2 = step1;
            if (i == 0) {
                if (lsf[0] < delta) step1 = shr(lsf[0], 1);
            } else {
                const int16_t e = sub(lsf[i], lsf[i - 1]);
                if (e < delta)
                    step1 = 0;
                else if (e < twoDelta)
                    step1 = shr(sub(e, delta), 1);
            }
            if (i == order - 2) {
                if (lsf[i + 1] > top) step2 = shr(sub(32767, lsf[i + 1]), 1);
            } else {
                const int16_t e = sub(lsf[i + 2], lsf[i + 1]);
                if (e < delta)
                    step2 = 0;
                else if (e < twoDelta)
                    step2 = shr(sub(e, delta), 1);
            }
            lsf[i] = sub(lsf[i], step1);
            lsf[i + 1] = add(lsf[i + 1], step2);
        }
    }
}

void lpc_lsp2pred(int16_t* lsf, int16_t* a, int order) {
    // With delta 0 a sorted set has no gap to widen, so this call only sorts.
    lpc_clmp(lsf, 0, order);
    const int half = order / 2;
    int32_t p[kMaxOrder / 2 + 1];
    int32_t q[kMaxOrder / 2 + 1];
    p[0] = kOneQ25;
    q[0] = kOneQ25;
    // Shifting by 5 rather than 6 turns the Q31 value into Q25 with the factor 2 of -2cos already
    // included.
    p[1] = L_shr(L_deposit_h(negate(cos_fxp(lsf[0]))), 5);
    q[1] = L_shr(L_deposit_h(negate(cos_fxp(lsf[1]))), 5);
    for (int i = 2; i <= half; i++) {
        const int16_t cp = negate(cos_fxp(lsf[2 * i - 2]));
        const int16_t cq = negate(cos_fxp(lsf[2 * i - 1]));
        // The polynomials are symmetric, so only half is stored and the new middle coefficient
        // starts from its mirror image.
        p[i] = p[i - 2];
        q[i] = q[i - 2];
        // Runs downward because each coefficient needs the old values of the two below it.
        for (int j = i; j >= 2; j--) {
            p[j] = L_add(p[j], L_shl(L_mpy_ls(p[j - 1], cp), 1));
            p[j] = L_add(p[j], p[j - 2]);
            q[j] = L_add(q[j], L_shl(L_mpy_ls(q[j - 1], cq), 1));
            q[j] = L_add(q[j], q[j - 2]);
        }
        p[1] = L_add(p[1], L_shl(L_mpy_ls(p[0], cp), 1));
        q[1] = L_add(q[1], L_shl(L_mpy_ls(q[0], cq), 1));
    }
    // Multiplies p by (1 + z^-1) and q by (1 - z^-1). Their half sum and half difference give a
    // coefficient and its mirror partner.
    for (int i = half - 1; i >= 0; i--) {
        p[i + 1] = L_add(p[i + 1], p[i]);
        q[i + 1] = L_sub(q[i + 1], q[i]);
        a[i] = extract_h(L_shl(L_add(p[i + 1], q[i + 1]), 2));
        a[order - 1 - i] = extract_h(L_shl(L_sub(p[i + 1], q[i + 1]), 2));
    }
}

int16_t lpc_pred2refl(const int16_t* a, int16_t* k1, int order) {
    int16_t b[kMaxOrder];
    int16_t old[kMaxOrder];
    for (int i = 0; i < order; i++) b[i] = a[i];
    int16_t energy = 32767;
    for (int i = order - 1; i >= 0; i--) {
        // Keeps the magnitude below 1.0 in Q12, so 1 - b^2 stays positive as a divisor.
        if (b[i] > 4095) b[i] = 4095;
        if (b[i] < -4095) b[i] = -4095;
        const int32_t acc = L_shl(L_sub(kOneQ25, L_mult(b[i], b[i])), 6);
        energy = mult(energy, extract_h(acc));
        const int16_t sh = norm_l(acc);
        const int16_t e = extract_h(L_shl(acc, sh));
        for (int j = 0; j < i; j++) old[j] = b[j];
        for (int j = 0; j < i; j++) {
            const int32_t num = L_sub(L_shl(L_deposit_l(old[j]), 13), L_mult(b[i], old[i - 1 - j]));
            const int32_t mag = num >= 0 ? num : (num == INT32_MIN ? INT32_MAX : -num);
            int16_t s = norm_l(mag);
            int16_t t = extract_h(L_shl(mag, s));
            // divide_s needs a numerator no larger than its denominator; the halving is made up
            // for in s.
            if (t > e) {
                t = shr(t, 1);
                s = sub(s, 1);
            }
            int16_t v = shr(divide_s(t, e), sub(sub(s, 3), sh));
            b[j] = num < 0 ? negate(v) : v;
        }
    }
    *k1 = shl(b[0], 3);
    return energy;
}

// Coefficient i is multiplied by g^(i+1), so g = 0 clears them all and g = 16384 halves, quarters
// and so on.
void lpc_bwex(const int16_t* a, int16_t* out, int16_t g, int order) {
    int16_t power = g;
    for (int i = 0; i < order; i++) {
        out[i] = mult(a[i], power);
        power = mult(power, g);
    }
}

void lpc_syn(const int16_t* x, int16_t* y, const int16_t* a, int order, int n) {
    for (int j = 0; j < n; j++) {
        // The shift by 3 matches the Q12 products and leaves headroom for the sum before the final
        // shift back.
        int32_t acc = L_shr(L_deposit_h(x[j]), 3);
        for (int k = order; k >= 1; k--) acc = L_msu(acc, y[j - k], a[k - 1]);
        y[j] = round(L_shl(acc, 3));
    }
}

void zerflt_Q(const int16_t* x, const int16_t* h, int16_t* y, int order, int n, int qh) {
    const int16_t s = static_cast<int16_t>(15 - qh);
    // Going from the last sample to the first keeps the older inputs intact when y is x.
    for (int i = n - 1; i >= 0; i--) {
        int32_t acc = 0;
        for (int j = 0; j <= order; j++) acc = L_mac(acc, x[i - j], h[j]);
        y[i] = round(L_shl(acc, s));
    }
}

void zerflt(const int16_t* x, const int16_t* h, int16_t* y, int order, int n) {
    zerflt_Q(x, h, y, order, n, 12);
}

void idft_real(int16_t* mag, int16_t* out, int n) {
    int16_t c[kMaxPeriod];
    // n must lie between 16, for divide_s, and 160, the size of c.
    const int16_t w = divide_s(16, static_cast<int16_t>(n));
    for (int i = 0; i < n; i++) {
        int32_t l = L_mult(w, static_cast<int16_t>(i));
        if (l > (1 << 19)) l = L_sub(1 << 20, l);
        // Half a turn would become 32768 after the shift and wrap to negative; n = 32 with i = 16
        // hits it exactly.
        if (l == (1 << 19)) l = L_sub(l, 1);
        c[i] = cos_fxp(extract_l(L_shr(l, 4)));
    }
    const int16_t w1 = shr(w, 1);
    const int16_t w2 = shr(w1, 1);
    const int last = n / 2;
    mag[0] = mult(mag[0], w2);
    for (int j = 1; j < last; j++) mag[j] = mult(mag[j], w1);
    // Inner bins stand for a conjugate pair and count twice. Bin 0 counts once, and so does the
    // last bin when n is even.
    mag[last] = mult(mag[last], (n % 2 == 0) ? w2 : w1);
    for (int i = 0; i < n; i++) {
        int32_t acc = L_deposit_h(mag[0]);
        int k = 0;
        for (int j = 1; j <= last; j++) {
            k += i;
            if (k >= n) k -= n;
            acc = L_mac(acc, mag[j], c[k]);
        }
        out[i] = round(acc);
    }
}

void scale_adj(int16_t* sig, int16_t gainlog, int n, int16_t* prevScale) {
    int32_t l = 0;
    for (int i = 0; i < n; i++) {
        // Shifting by 4 keeps this first energy within 32 bits for 160 full-scale samples; it only
        // serves to pick s.
        const int16_t t = shr(sig[i], 4);
        l = L_mac(l, t, t);
    }
    int16_t s = 0;
    if (l != 0) s = sub(4, shr(sub(norm_l(l), 1), 1));
    l = 0;
    for (int i = 0; i < n; i++) {
        const int16_t t = shr(sig[i], s);
        l = L_mac(l, t, t);
    }
    // Adding 1 keeps the logarithm defined for a silent period.
    const int32_t energy = L_add(L_shr(l, 1), 1);
    // log10 of the period's energy (Q12, 32 bits: it exceeds the 16-bit range).
    const int32_t lm = L_add(L_shl(L_deposit_l(L_log10_fxp(energy, 0)), 1),
                             L_deposit_l(log10_fxp(shl(256, shl(s, 1)), 8)));
    // Twice the target log minus the log of the mean energy, halved below, gives the log of target
    // over RMS.
    int32_t t = L_shl(L_deposit_l(gainlog), 1);
    t = L_sub(t, lm);
    t = L_add(t, L_deposit_l(log10_fxp(shl(static_cast<int16_t>(n), 7), 7)));
    const int16_t scale = pow10_fxp(extract_l(L_shr(t, 1)), 13);

    for (int i = 1; i <= 9; i++) {
        // c and d are (10 - i)/10 and i/10, so the gain glides over nine samples; n must be at
        // least 9.
        const int16_t c = extract_h(L_shl(L_mult(shl(static_cast<int16_t>(10 - i), 11), 26214), 1));
        const int16_t d = extract_h(L_shl(L_mult(shl(static_cast<int16_t>(i), 11), 26214), 1));
        const int16_t factor = extract_h(L_add(L_mult(*prevScale, c), L_mult(scale, d)));
        sig[i - 1] = extract_h(L_shl(L_mult(sig[i - 1], factor), 2));
    }
    for (int i = 9; i < n; i++) sig[i] = extract_h(L_shl(L_mult(sig[i], scale), 2));
    *prevScale = scale;
}

void noise_est(int16_t gain, int16_t* noise) {
    // The estimate rises by about 9 and falls by about 35 per call, so speech lifts it slowly:
    // from 5120, a gain of 12000 gives 5129 and one of 3000 gives 5085.
    const int16_t up = round(L_add(L_deposit_h(*noise), L_shl(17691, 5)));
    const int16_t down = round(L_add(L_deposit_h(*noise), L_shl(-17749, 7)));
    int16_t n = gain;
    if (gain > up)
        n = up;
    else if (gain < down)
        n = down;
    if (n < 2560) n = 2560;
    if (n > 20480) n = 20480;
    *noise = n;
}

void noise_sup(int16_t* gain, int16_t noise) {
    if (noise > 5120) noise = 5120;
    const int16_t lev = sub(*gain, add(noise, 768));
    int16_t sup = 1536;
    if (lev > 0) {
        // t is 10^(-lev/10), and sup is -10 log10(1 - t) in dB. A level 10 dB above the threshold
        // loses about 117, under half a dB, while levels near it reach the 6 dB cap.
        const int16_t t = pow10_fxp(extract_h(L_shl(L_mult(-3276, lev), 4)), 14);
        sup = mult(-20480, log10_fxp(sub(16384, t), 14));
        if (sup > 1536) sup = 1536;
    }
    *gain = sub(*gain, sup);
}

void vq_fsw(int16_t* weights, int n) {
    const int16_t w0 = divide_s(16384, 30720);
    for (int k = 1; k <= n; k++) {
        int16_t t = extract_h(L_shl(L_mult(w0, static_cast<int16_t>(k << 11)), 1));
        t = mult(t, t);
        const int16_t p = L_pow_fxp(L_add(1 << 28, L_mult(22937, t)), 22609, 28, 13);
        // p is at least about 8192, so the divisor stays above 3744 as divide_s requires, and
        // weights fall as k grows.
        weights[k - 1] = divide_s(3744, add(1600, mult(19200, p)));
    }
}

}  // namespace melp
