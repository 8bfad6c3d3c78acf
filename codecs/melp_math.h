#pragma once

// Fixed-point helpers of the MELP decoder built on the saturating operators: log and power of
// ten by table, square root, cosine, the uniform dequantiser and the small filter routines. They
// follow the coder's own arithmetic step by step, because the output must match bit for bit.

#include <cstdint>

namespace melp {

int16_t log10_fxp(int16_t x, int16_t q);    // Q12 result
int16_t L_log10_fxp(int32_t x, int16_t q);  // Q11 result
int16_t pow10_fxp(int16_t x, int16_t q);    // x in Q12, result in Q q
int16_t sqrt_fxp(int16_t x, int16_t q);
int16_t L_pow_fxp(int32_t x, int16_t power, int16_t qIn, int16_t qOut);
int16_t cos_fxp(int16_t x);  // cos(x * pi), x and result Q15

int16_t quant_u_dec(int16_t index, int16_t qmin, int16_t qmax, int16_t stepsQ, int16_t scale);
int16_t lin_int_bnd(int16_t x, int16_t x0, int16_t x1, int16_t y0, int16_t y1);

// out = f * cur + (1 - f) * prev; f = 0 and f = 32767 copy.
void interp_array(const int16_t* prev, const int16_t* cur, int16_t* out, int16_t f, int n);

// Orders the LSFs and keeps neighbours at least delta apart.
void lpc_clmp(int16_t* lsf, int16_t delta, int order);
// LSFs (Q15) to predictor coefficients a_1..a_order (Q12); sorts the LSFs in place.
void lpc_lsp2pred(int16_t* lsf, int16_t* a, int order);
// Predictor (Q12) to the residual energy (Q15) and the first reflection coefficient (Q15).
int16_t lpc_pred2refl(const int16_t* a, int16_t* k1, int order);
void lpc_bwex(const int16_t* a, int16_t* out, int16_t g, int order);

// All-pole filter over x[0..n-1]; y[-order..-1] holds the previous outputs (a = a_1..a_order).
void lpc_syn(const int16_t* x, int16_t* y, const int16_t* a, int order, int n);
// FIR y[i] = sum h[j] x[i-j], j = 0..order, x[-order..-1] the history; may run in place.
void zerflt(const int16_t* x, const int16_t* h, int16_t* y, int order, int n);  // h in Q12
void zerflt_Q(const int16_t* x, const int16_t* h, int16_t* y, int order, int n, int qh);

// Inverse real DFT of magnitudes mag[0..n/2] (Q13) over n samples; scales mag in place.
void idft_real(int16_t* mag, int16_t* out, int n);

// Scales a period to the RMS 10^gainlog (Q12), ramping from *prevScale over the first samples.
void scale_adj(int16_t* sig, int16_t gainlog, int n, int16_t* prevScale);

// Noise level estimator and suppression of one gain (dB, Q8).
void noise_est(int16_t gain, int16_t* noise);
void noise_sup(int16_t* gain, int16_t noise);

// Fourier magnitude weights (Q14) of the coder, for harmonics 1..n.
void vq_fsw(int16_t* weights, int n);

}  // namespace melp
