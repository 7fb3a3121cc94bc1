// Trains the codec's LSP quantiser (two MA predictors, two-stage split
// codebook), its gain codebooks and the mean code energy of the gain
// predictor on the corpus of make_g729a_corpus, closed loop: every pass runs
// the codec's own fixed-point quantisers with the current tables and
// re-estimates the tables from what they chose. Fixed seeds throughout.
//
//   nice -n 10 train_g729a CORPUS_DIR > src/codecs/g729a/g729a_trained_tables.cpp
//
// Progress and the held-out figures go to standard error.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "codecs/g729a/filters.h"
#include "codecs/g729a/g729a.h"
#include "codecs/g729a/g729a_tables.h"
#include "codecs/g729a/gain_quantiser.h"
#include "codecs/g729a/lpc_analysis.h"
#include "codecs/g729a/lpc_math.h"
#include "codecs/g729a/lsp_quant_common.h"
#include "codecs/g729a/lsp_quantiser.h"
#include "platform/audio/wav_file.h"
#include "speech_quality/speech_quality.h"
#include "training_model.h"

using namespace g729a_tools;
using namespace pv::g729a;
namespace fs = std::filesystem;

namespace {

constexpr int kLspPasses = 12;
constexpr int kGainPasses = 10;

std::vector<Pcm> load_dir(const fs::path& dir) {
    std::vector<fs::path> files;
    for (auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".wav") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::vector<Pcm> out;
    for (auto& f : files) {
        auto r = pv::readWavFile(f.string());
        if (!r.audio || r.audio->sampleRate != 8000 || r.audio->channels != 1) {
            std::fprintf(stderr, "%s: %s\n", f.c_str(), r.audio ? "not 8 kHz mono" : r.error.c_str());
            std::exit(1);
        }
        out.push_back(std::move(r.audio->samples));
    }
    return out;
}

// ---- LSF analysis, as the encoder does it ----

struct LsfFrame {
    Word16 lsp[M];
    Word16 lsf[M];
    Word16 wegt[M];
};

std::vector<std::vector<LsfFrame>> analyse(const std::vector<Pcm>& files) {
    std::vector<std::vector<LsfFrame>> out;
    for (const auto& pcm : files) {
        out.emplace_back();
        pre_process_state pre{};
        Word16 old_speech[L_TOTAL] = {};
        Word16 old_A[MP1] = {4096}, old_rc[2] = {};
        Word16 lsp_old[M] = {30000, 26000, 21000, 15000, 8000, 0, -8000, -15000, -21000, -26000};
        for (std::size_t at = 0; at + L_FRAME <= pcm.size(); at += L_FRAME) {
            Pre_Process(&pre, &pcm[at], old_speech + L_TOTAL - L_FRAME, L_FRAME);
            Word16 r_h[MP1], r_l[MP1], A[MP1], rc[M];
            Autocorr(old_speech, M, r_h, r_l);
            Lag_window(M, r_h, r_l);
            Levinson(r_h, r_l, A, rc, old_A, old_rc);
            LsfFrame f;
            Az_lsp(A, f.lsp, lsp_old);
            std::memcpy(lsp_old, f.lsp, sizeof lsp_old);
            Lsp_lsf2(f.lsp, f.lsf, M);
            Get_wegt(f.lsf, f.wegt);
            out.back().push_back(f);
            std::memmove(old_speech, old_speech + L_FRAME, (L_TOTAL - L_FRAME) * sizeof(Word16));
        }
    }
    return out;
}

// Spectral distortion between the LP envelopes of two LSP vectors.
double spectral_distortion_db(const Word16 lsp_a[], const Word16 lsp_b[]) {
    Word16 a[MP1], b[MP1];
    Lsp_Az(lsp_a, a);
    Lsp_Az(lsp_b, b);
    double da[MP1], db[MP1];
    for (int i = 0; i < MP1; ++i) {
        da[i] = a[i] / 4096.0;
        db[i] = b[i] / 4096.0;
    }
    return pv::speech_quality::lpcSpectralDistortionDb(da, db, M, 128);
}

// Encodes and decodes every file; quality of the result against the input.
pv::speech_quality::Figures measure_codec(const std::vector<Pcm>& files) {
    std::vector<unsigned char> enc(pv::g729a_enc_mem_size()), dec(pv::g729a_dec_mem_size());
    Pcm all_in, all_out;
    for (const auto& pcm : files) {
        pv::g729a_enc_init(enc.data());
        pv::g729a_dec_init(dec.data());
        std::uint8_t frame[10];
        Word16 out[L_FRAME];
        for (std::size_t at = 0; at + L_FRAME <= pcm.size(); at += L_FRAME) {
            pv::g729a_enc_process(enc.data(), &pcm[at], frame);
            pv::g729a_dec_process(dec.data(), frame, out, 0);
            all_in.insert(all_in.end(), &pcm[at], &pcm[at] + L_FRAME);
            all_out.insert(all_out.end(), out, out + L_FRAME);
        }
    }
    return pv::speech_quality::compare(all_in, all_out, L_NEXT, pv::speech_quality::kG729aFraming);
}

// ---- weighted k-means ----

struct Sample {
    double t[M];
    double w[M];
};

// Weighted k-means over dims [from, to) with fixed-seed k-means++ start.
void kmeans(const std::vector<Sample>& s, int k, int from, int to, double (*cb)[M], std::mt19937& rng, int iters) {
    auto dist = [&](const Sample& x, const double* c) {
        double d = 0;
        for (int j = from; j < to; ++j) d += x.w[j] * (x.t[j] - c[j]) * (x.t[j] - c[j]);
        return d;
    };
    // k-means++ seeding
    std::vector<double> best(s.size(), 1e300);
    std::uniform_real_distribution<double> uni(0, 1);
    for (int c = 0; c < k; ++c) {
        std::size_t pick = rng() % s.size();
        if (c > 0) {
            double total = 0;
            for (double b : best) total += b;
            double r = uni(rng) * total;
            for (std::size_t i = 0; i < s.size(); ++i) {
                r -= best[i];
                if (r <= 0) {
                    pick = i;
                    break;
                }
            }
        }
        for (int j = from; j < to; ++j) cb[c][j] = s[pick].t[j];
        for (std::size_t i = 0; i < s.size(); ++i) best[i] = std::min(best[i], dist(s[i], cb[c]));
    }
    std::vector<int> assign(s.size());
    for (int it = 0; it < iters; ++it) {
        for (std::size_t i = 0; i < s.size(); ++i) {
            double bd = 1e300;
            for (int c = 0; c < k; ++c) {
                const double d = dist(s[i], cb[c]);
                if (d < bd) {
                    bd = d;
                    assign[i] = c;
                }
            }
        }
        std::vector<std::vector<double>> num(k, std::vector<double>(M, 0)), den(k, std::vector<double>(M, 0));
        for (std::size_t i = 0; i < s.size(); ++i)
            for (int j = from; j < to; ++j) {
                num[assign[i]][j] += s[i].w[j] * s[i].t[j];
                den[assign[i]][j] += s[i].w[j];
            }
        for (int c = 0; c < k; ++c) {
            if (den[c][from] <= 0) {  // empty: restart at a random sample
                const Sample& x = s[rng() % s.size()];
                for (int j = from; j < to; ++j) cb[c][j] = x.t[j];
                continue;
            }
            for (int j = from; j < to; ++j) cb[c][j] = num[c][j] / den[c][j];
        }
    }
}

// ---- LSP quantiser training ----

struct LspObservation {
    int mode, c1, c2, c3;
    double target[M];  // codebook-domain target of the chosen mode
    double w[M];       // weights times fg_sum^2
    double lsf[M];
    double hist[MA_NP][M];  // codebook vectors of the four previous frames
    double chosen[M];       // this frame's codebook vector, rearranged
};

// Runs the codec's LSP quantiser over every file with the installed tables.
std::vector<LspObservation> run_lsp_quantiser(const std::vector<std::vector<LsfFrame>>& frames, double* sd_db) {
    std::vector<LspObservation> obs;
    double sd_sum = 0;
    long sd_n = 0;
    for (const auto& file : frames) {
        Word16 freq_prev[MA_NP][M];
        Lsp_encw_reset(freq_prev);
        for (const auto& f : file) {
            LspObservation o;
            for (int k = 0; k < MA_NP; ++k)
                for (int j = 0; j < M; ++j) o.hist[k][j] = freq_prev[k][j];
            Word16 targets[2][M];
            for (int mode = 0; mode < 2; ++mode)
                Lsp_prev_extract(f.lsf, targets[mode], fg[mode], freq_prev, fg_sum_inv[mode]);
            Word16 lsp_q[M], ana[2];
            Qua_lsp(freq_prev, f.lsp, lsp_q, ana);
            o.mode = ana[0] >> NC0_B;
            o.c1 = ana[0] & (NC0 - 1);
            o.c2 = ana[1] >> NC1_B;
            o.c3 = ana[1] & (NC1 - 1);
            for (int j = 0; j < M; ++j) {
                o.target[j] = targets[o.mode][j];
                const double s = fg_sum[o.mode][j] / 32768.0;
                o.w[j] = f.wegt[j] / 2048.0 * s * s;
                o.lsf[j] = f.lsf[j];
                o.chosen[j] = freq_prev[0][j];
            }
            obs.push_back(o);
            sd_sum += spectral_distortion_db(f.lsp, lsp_q);
            ++sd_n;
        }
    }
    *sd_db = sd_n ? sd_sum / sd_n : 0;
    return obs;
}

// Solves the small dense system a x = b in place (Gaussian elimination with
// partial pivoting); false when singular.
bool solve(std::vector<std::vector<double>>& a, std::vector<double>& b) {
    const int n = static_cast<int>(b.size());
    for (int c = 0; c < n; ++c) {
        int p = c;
        for (int r = c + 1; r < n; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
        if (std::fabs(a[p][c]) < 1e-12) return false;
        std::swap(a[p], a[c]);
        std::swap(b[p], b[c]);
        for (int r = c + 1; r < n; ++r) {
            const double f = a[r][c] / a[c][c];
            for (int k = c; k < n; ++k) a[r][k] -= f * a[c][k];
            b[r] -= f * b[c];
        }
    }
    for (int c = n - 1; c >= 0; --c) {
        for (int k = c + 1; k < n; ++k) b[c] -= a[c][k] * b[k];
        b[c] /= a[c][c];
    }
    return true;
}

void update_lsp_model(Model& m, const std::vector<LspObservation>& obs, std::mt19937& rng) {
    // First stage: centroid of target minus the second-stage part.
    std::vector<std::vector<double>> num(NC0, std::vector<double>(M, 0)), den(NC0, std::vector<double>(M, 0));
    for (const auto& o : obs)
        for (int j = 0; j < M; ++j) {
            const double second = m.cb2[j < NC ? o.c2 : o.c3][j];
            num[o.c1][j] += o.w[j] * (o.target[j] - second);
            den[o.c1][j] += o.w[j];
        }
    std::vector<int> used(NC0, 0);
    for (const auto& o : obs) ++used[o.c1];
    for (int k = 0; k < NC0; ++k) {
        if (used[k] == 0) {  // unused: move next to a random observation's target
            const auto& o = obs[rng() % obs.size()];
            for (int j = 0; j < M; ++j) m.cb1[k][j] = o.target[j] + (static_cast<int>(rng() % 41) - 20);
            continue;
        }
        for (int j = 0; j < M; ++j) m.cb1[k][j] = num[k][j] / den[k][j];
    }
    // Second stage, each half.
    std::vector<std::vector<double>> n2(NC1, std::vector<double>(M, 0)), d2(NC1, std::vector<double>(M, 0));
    for (const auto& o : obs)
        for (int j = 0; j < M; ++j) {
            const int c = j < NC ? o.c2 : o.c3;
            n2[c][j] += o.w[j] * (o.target[j] - m.cb1[o.c1][j]);
            d2[c][j] += o.w[j];
        }
    for (int k = 0; k < NC1; ++k)
        for (int j = 0; j < M; ++j)
            if (d2[k][j] > 0) m.cb2[k][j] = n2[k][j] / d2[k][j];
    // Predictors: least squares per mode and coefficient, given the chosen
    // codebook vectors: lsf = c + sum_k p_k (hist_k - c).
    for (int mode = 0; mode < 2; ++mode) {
        for (int j = 0; j < M; ++j) {
            std::vector<std::vector<double>> a(MA_NP, std::vector<double>(MA_NP, 0));
            std::vector<double> b(MA_NP, 0);
            long n = 0;
            for (const auto& o : obs) {
                if (o.mode != mode) continue;
                ++n;
                double x[MA_NP];
                for (int k = 0; k < MA_NP; ++k) x[k] = o.hist[k][j] - o.chosen[j];
                const double y = o.lsf[j] - o.chosen[j];
                for (int r = 0; r < MA_NP; ++r) {
                    b[r] += o.w[j] * x[r] * y;
                    for (int c = 0; c < MA_NP; ++c) a[r][c] += o.w[j] * x[r] * x[c];
                }
            }
            if (n < 50) continue;
            for (int r = 0; r < MA_NP; ++r) a[r][r] *= 1.001;  // mild ridge
            if (!solve(a, b)) continue;
            // Keep 1 - sum p >= p1 >= p2 >= p3 >= p4 >= 0: the inverse
            // prediction (for lost frames and the targets) then stays
            // stable, its polynomial having decreasing positive coefficients.
            for (int k = 0; k < MA_NP; ++k) {
                b[k] = std::max(b[k], 0.0);
                if (k > 0) b[k] = std::min(b[k], b[k - 1]);
            }
            double sum = 0;
            for (int k = 0; k < MA_NP; ++k) sum += b[k];
            const double scale = b[0] + sum > 0.98 ? 0.98 / (b[0] + sum) : 1.0;
            for (int k = 0; k < MA_NP; ++k) m.fg[mode][k][j] = b[k] * scale;
        }
    }
}

void initial_lsp_model(Model& m, const std::vector<std::vector<LsfFrame>>& frames, std::mt19937& rng) {
    const double strong[MA_NP] = {0.28, 0.20, 0.12, 0.06}, weak[MA_NP] = {0.15, 0.08, 0.04, 0.02};
    for (int j = 0; j < M; ++j)
        for (int k = 0; k < MA_NP; ++k) {
            m.fg[0][k][j] = strong[k];
            m.fg[1][k][j] = weak[k];
        }
    // Open-loop targets of the strong predictor from unquantised history.
    std::vector<Sample> s;
    for (const auto& file : frames) {
        double hist[MA_NP][M];
        for (int k = 0; k < MA_NP; ++k)
            for (int j = 0; j < M; ++j) hist[k][j] = freq_prev_reset[j];
        for (const auto& f : file) {
            Sample x;
            double fs = 0;
            for (int j = 0; j < M; ++j) {
                double p = 0, sum = 0;
                for (int k = 0; k < MA_NP; ++k) {
                    p += m.fg[0][k][j] * hist[k][j];
                    sum += m.fg[0][k][j];
                }
                fs = 1 - sum;
                x.t[j] = (f.lsf[j] - p) / fs;
                x.w[j] = f.wegt[j] / 2048.0 * fs * fs;
            }
            for (int k = MA_NP - 1; k > 0; --k) std::memcpy(hist[k], hist[k - 1], sizeof hist[k]);
            for (int j = 0; j < M; ++j) hist[0][j] = x.t[j];
            s.push_back(x);
        }
    }
    // Subsample for the start (k-means on every frame is slow and needless).
    std::vector<Sample> sub;
    for (std::size_t i = 0; i < s.size(); i += 4) sub.push_back(s[i]);
    kmeans(sub, NC0, 0, M, m.cb1, rng, 15);
    std::vector<Sample> res = sub;
    for (auto& x : res) {
        int best = 0;
        double bd = 1e300;
        for (int c = 0; c < NC0; ++c) {
            double d = 0;
            for (int j = 0; j < M; ++j) d += x.w[j] * (x.t[j] - m.cb1[c][j]) * (x.t[j] - m.cb1[c][j]);
            if (d < bd) {
                bd = d;
                best = c;
            }
        }
        for (int j = 0; j < M; ++j) x.t[j] -= m.cb1[best][j];
    }
    kmeans(res, NC1, 0, NC, m.cb2, rng, 15);
    kmeans(res, NC1, NC, M, m.cb2, rng, 15);
}

// ---- gain training ----

std::vector<GainObservation> g_observed;

void observe(const GainObservation& o) { g_observed.push_back(o); }

// Runs the whole encoder over the files; the gain quantiser reports to
// observe().
void run_encoder(const std::vector<Pcm>& files) {
    g_observed.clear();
    qua_gain_observer = observe;
    std::vector<unsigned char> state(pv::g729a_enc_mem_size());
    for (const auto& pcm : files) {
        pv::g729a_enc_init(state.data());
        std::uint8_t frame[10];
        for (std::size_t at = 0; at + L_FRAME <= pcm.size(); at += L_FRAME)
            pv::g729a_enc_process(state.data(), &pcm[at], frame);
    }
    qua_gain_observer = nullptr;
}

// Per subframe: the quadratic error in (pitch gain u, code gain factor v),
// weighted by the target energy's inverse so that quiet and loud speech
// count alike.
struct Quadratic {
    double uu, vv, uv, u, v;
};

Quadratic quadratic(const GainObservation& o) {
    const double gc0 = o.gcode0 * std::pow(2.0, -o.exp_gcode0);  // predicted code gain
    const double z = gc0 / 4096.0;                               // filtered code is Q12
    const double w = 1.0 / (double(o.corr.xx) + 1000.0);
    return {w * o.corr.yy, w * z * z * o.corr.zz, w * 2 * z * o.corr.yz, w * -2 * o.corr.xy, w * -2 * z * o.corr.xz};
}

void update_gain_model(Model& m) {
    // Unknowns: gbk1 pitch (8), gbk1 factor (8), gbk2 pitch (16), gbk2 factor (16).
    const int n = 2 * NCODE1 + 2 * NCODE2;
    auto iu1 = [](int i) { return i; };
    auto iv1 = [](int i) { return NCODE1 + i; };
    auto iu2 = [](int j) { return 2 * NCODE1 + j; };
    auto iv2 = [](int j) { return 2 * NCODE1 + NCODE2 + j; };
    std::vector<std::vector<double>> a(n, std::vector<double>(n, 0));
    std::vector<double> b(n, 0);
    double scale = 0;
    for (const auto& o : g_observed) {
        const Quadratic q = quadratic(o);
        scale += q.uu + q.vv;
        const int U[2] = {iu1(o.row1), iu2(o.row2)}, V[2] = {iv1(o.row1), iv2(o.row2)};
        // E = uu u^2 + vv v^2 + uv u v + u_lin u + v_lin v, u = sum U, v = sum V
        for (int r : U) {
            for (int c : U) a[r][c] += 2 * q.uu;
            for (int c : V) a[r][c] += q.uv;
            b[r] -= q.u;
        }
        for (int r : V) {
            for (int c : V) a[r][c] += 2 * q.vv;
            for (int c : U) a[r][c] += q.uv;
            b[r] -= q.v;
        }
    }
    // Ridge towards the current entries keeps unused ones where they are.
    const double ridge = 1e-4 * scale / n;
    const double current[] = {0};
    (void)current;
    for (int i = 0; i < NCODE1; ++i) {
        a[iu1(i)][iu1(i)] += ridge;
        b[iu1(i)] += ridge * m.gbk1[i][0];
        a[iv1(i)][iv1(i)] += ridge;
        b[iv1(i)] += ridge * m.gbk1[i][1];
    }
    for (int j = 0; j < NCODE2; ++j) {
        a[iu2(j)][iu2(j)] += ridge;
        b[iu2(j)] += ridge * m.gbk2[j][0];
        a[iv2(j)][iv2(j)] += ridge;
        b[iv2(j)] += ridge * m.gbk2[j][1];
    }
    // The split between the stages is free (a constant can move from one to
    // the other): pin it with a tiny pull of gbk2's pitch part towards zero.
    for (int j = 0; j < NCODE2; ++j) a[iu2(j)][iu2(j)] += ridge;
    if (!solve(a, b)) {
        std::fprintf(stderr, "gain system singular; keeping the tables\n");
        return;
    }
    for (int i = 0; i < NCODE1; ++i) {
        m.gbk1[i][0] = std::clamp(b[iu1(i)], -0.5, 1.3);
        m.gbk1[i][1] = std::clamp(b[iv1(i)], 0.0, 3.9);
    }
    for (int j = 0; j < NCODE2; ++j) {
        m.gbk2[j][0] = std::clamp(b[iu2(j)], -0.5, 1.3);
        m.gbk2[j][1] = std::clamp(b[iv2(j)], 0.0, 3.9);
    }
    // Every pair must keep a positive code gain factor and a pitch gain the
    // codec's Q14 holds.
    for (int i = 0; i < NCODE1; ++i)
        for (int j = 0; j < NCODE2; ++j) {
            if (m.gbk1[i][1] + m.gbk2[j][1] < 0.02) m.gbk2[j][1] = 0.02 - m.gbk1[i][1];
        }
}

// Mean code energy: moves so that the optimal code gain factor averages
// 0 dB over subframes with speech.
void update_mean_energy(Model& m) {
    double sum = 0;
    long n = 0;
    for (const auto& o : g_observed) {
        if (o.corr.xx < 40 * 100 * 100) continue;  // quieter than about -50 dBov
        const double yy = o.corr.yy, xy = o.corr.xy, zz = o.corr.zz / 16777216.0, xz = o.corr.xz / 4096.0,
                     yz = o.corr.yz / 4096.0;
        const double det = yy * zz - yz * yz;
        if (det <= 1e-9 * yy * zz) continue;
        const double gc = (yy * xz - xy * yz) / det;
        if (gc <= 0) continue;
        const double gc0 = o.gcode0 * std::pow(2.0, -o.exp_gcode0);
        sum += 20 * std::log10(gc / gc0);
        ++n;
    }
    if (n) m.mean_ener += sum / n;
}

void initial_gain_model(Model& m) {
    for (int i = 0; i < NCODE1; ++i) {
        m.gbk1[i][0] = 1.1 * i / (NCODE1 - 1);
        m.gbk1[i][1] = 0.1;
    }
    for (int j = 0; j < NCODE2; ++j) {
        m.gbk2[j][0] = 0.02 * ((j % 3) - 1);
        m.gbk2[j][1] = 0.1 * std::pow(30.0, j / double(NCODE2 - 1)) - 0.05;
    }
    m.mean_ener = 36.0;
}

double gain_error(const Model&) {
    // Normalised error of the chosen gains, averaged: lower is better.
    double e = 0;
    for (const auto& o : g_observed) {
        const double gp = (gbk1[o.row1][0] + gbk2[o.row2][0]) / 16384.0;
        const double v = (gbk1[o.row1][1] + gbk2[o.row2][1]) / 8192.0;
        const Quadratic q = quadratic(o);
        e += 1 + q.uu * gp * gp + q.vv * v * v + q.uv * gp * v + q.u * gp + q.v * v;
    }
    return g_observed.empty() ? 0 : e / g_observed.size();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_DIR > g729a_trained_tables.cpp\n", argv[0]);
        return 2;
    }
    const fs::path corpus = argv[1];
    const std::vector<Pcm> train = load_dir(corpus / "train");
    const std::vector<Pcm> held = load_dir(corpus / "heldout");
    std::size_t samples = 0;
    for (auto& f : train) samples += f.size();
    std::fprintf(stderr, "%zu training files, %.1f minutes\n", train.size(), samples / 8000.0 / 60);

    std::mt19937 rng(729);
    Model m{};
    const auto frames = analyse(train);
    const auto held_frames = analyse(held);
    initial_lsp_model(m, frames, rng);
    initial_gain_model(m);
    sort_gain_codebooks(m);
    install(m);

    for (int pass = 0; pass < kLspPasses; ++pass) {
        double sd = 0, held_sd = 0;
        const auto obs = run_lsp_quantiser(frames, &sd);
        run_lsp_quantiser(held_frames, &held_sd);
        long mode1 = 0;
        for (auto& o : obs) mode1 += o.mode;
        std::fprintf(stderr, "LSP pass %d: spectral distortion %.3f dB (held out %.3f dB), predictor 1 in %.0f%%\n",
                     pass, sd, held_sd, 100.0 * mode1 / obs.size());
        update_lsp_model(m, obs, rng);
        install(m);
    }

    for (int pass = 0; pass < kGainPasses; ++pass) {
        run_encoder(train);
        std::fprintf(stderr, "gain pass %d: %zu subframes, mean energy %.2f dB, normalised error %.4f\n", pass,
                     g_observed.size(), m.mean_ener, gain_error(m));
        update_mean_energy(m);
        update_gain_model(m);
        sort_gain_codebooks(m);
        install(m);
    }

    const pv::speech_quality::Figures q = measure_codec(held);
    std::fprintf(stderr, "held out: segmental SNR %.2f dB, LPC spectral distortion %.2f dB\n", q.segmentalSnrDb,
                 q.spectralDistortionDb);
    char provenance[200];
    std::snprintf(provenance, sizeof provenance,
                  "// Corpus: %zu files, %.1f minutes; %d LSP passes, %d gain passes.\n", train.size(),
                  samples / 8000.0 / 60, kLspPasses, kGainPasses);
    std::fputs(trained_tables_file(provenance).c_str(), stdout);
    return 0;
}
