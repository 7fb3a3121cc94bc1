#include "training_model.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "codecs/g729a/g729a_tables.h"
#include "formula_tables.h"
#include "table_writer.h"

namespace g729a_tools {

using namespace pv::g729a;

// The codec's trained tables, writable in this build.
}  // namespace g729a_tools

namespace pv::g729a {
Word16 lspcb1[NC0][M];
Word16 lspcb2[NC1][M];
Word16 fg[2][MA_NP][M];
Word16 fg_sum[2][M];
Word16 fg_sum_inv[2][M];
Word16 gbk1[NCODE1][2];
Word16 gbk2[NCODE2][2];
Word16 map1[NCODE1];
Word16 imap1[NCODE1];
Word16 map2[NCODE2];
Word16 imap2[NCODE2];
Word16 coef[2][2];
Word32 L_coef[2][2];
Word16 thr1[NCODE1 - NCAN1];
Word16 thr2[NCODE2 - NCAN2];
Word32 mean_ener;
}  // namespace pv::g729a

namespace g729a_tools {

namespace {

// Gain entries in the preselection's coordinates: pitch gain and code gain
// factor, both Q13.
struct Point {
    double gp, gamma;
};

// Principal direction of a set of points (unit vector), sign fixed so that
// its larger component is positive.
Point principal(const std::vector<Point>& p) {
    double mg = 0, mc = 0;
    for (auto& q : p) {
        mg += q.gp;
        mc += q.gamma;
    }
    mg /= p.size();
    mc /= p.size();
    double sgg = 0, scc = 0, sgc = 0;
    for (auto& q : p) {
        sgg += (q.gp - mg) * (q.gp - mg);
        scc += (q.gamma - mc) * (q.gamma - mc);
        sgc += (q.gp - mg) * (q.gamma - mc);
    }
    const double angle = 0.5 * std::atan2(2 * sgc, sgg - scc);
    Point u{std::cos(angle), std::sin(angle)};
    if (std::fabs(u.gp) >= std::fabs(u.gamma) ? u.gp < 0 : u.gamma < 0) u = {-u.gp, -u.gamma};
    return u;
}

template <int N>
std::vector<Point> points(const double (&cb)[N][2]) {
    std::vector<Point> p;
    for (int i = 0; i < N; ++i) p.push_back({cb[i][0] * 8192, cb[i][1] * 8192});
    return p;
}

template <int N>
void sort_rows(double (&cb)[N][2]) {
    const Point u = principal(points(cb));
    std::vector<int> order(N);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return u.gp * cb[a][0] + u.gamma * cb[a][1] < u.gp * cb[b][0] + u.gamma * cb[b][1];
    });
    double copy[N][2];
    for (int i = 0; i < N; ++i) {
        copy[i][0] = cb[order[i]][0];
        copy[i][1] = cb[order[i]][1];
    }
    for (int i = 0; i < N; ++i) {
        cb[i][0] = copy[i][0];
        cb[i][1] = copy[i][1];
    }
}

// Projection direction (Q15), the other codebook's mean (Q13) and the
// window thresholds (Q12) of one codebook, from the installed entries.
template <int N, int W>
void preselection(const Word16 (&mine)[N][2], const Word16* other, int other_n, Word16 dir[2], Word32 mean[2],
                  Word16 (&thr)[N - W]) {
    std::vector<Point> p;
    for (int i = 0; i < N; ++i) p.push_back({mine[i][0] / 2.0, double(mine[i][1])});
    const Point u = principal(p);
    dir[0] = static_cast<Word16>(quantise(u.gp * 32768));
    dir[1] = static_cast<Word16>(quantise(u.gamma * 32768));
    double mg = 0, mc = 0;
    for (int i = 0; i < other_n; ++i) {
        mg += other[2 * i] / 2.0;
        mc += other[2 * i + 1];
    }
    mean[0] = static_cast<Word32>(std::lround(mg / other_n));
    mean[1] = static_cast<Word32>(std::lround(mc / other_n));
    // Projections exactly as the codec computes them for a target.
    std::vector<double> q;
    for (int i = 0; i < N; ++i) q.push_back((double(dir[0]) * (mine[i][0] / 2) + double(dir[1]) * mine[i][1]) / 65536.0);
    for (int k = 0; k < N - W; ++k) thr[k] = static_cast<Word16>(quantise((q[k] + q[k + W]) / 2));
}

}  // namespace

void sort_gain_codebooks(Model& m) {
    sort_rows(m.gbk1);
    sort_rows(m.gbk2);
}

void install(const Model& m) {
    for (int k = 0; k < NC0; ++k)
        for (int j = 0; j < M; ++j) lspcb1[k][j] = static_cast<Word16>(quantise(m.cb1[k][j]));
    for (int k = 0; k < NC1; ++k)
        for (int j = 0; j < M; ++j) lspcb2[k][j] = static_cast<Word16>(quantise(m.cb2[k][j]));
    for (int mode = 0; mode < 2; ++mode) {
        std::vector<std::vector<long>> rows;
        for (int k = 0; k < MA_NP; ++k) {
            rows.emplace_back();
            for (int j = 0; j < M; ++j) {
                fg[mode][k][j] = static_cast<Word16>(quantise(m.fg[mode][k][j] * 32768));
                rows.back().push_back(fg[mode][k][j]);
            }
        }
        const auto sum = predictor_sum(rows);
        const auto inv = predictor_sum_inverse(sum);
        for (int j = 0; j < M; ++j) {
            fg_sum[mode][j] = static_cast<Word16>(sum[j]);
            fg_sum_inv[mode][j] = static_cast<Word16>(inv[j]);
        }
    }
    for (int i = 0; i < NCODE1; ++i) {
        gbk1[i][0] = static_cast<Word16>(quantise(m.gbk1[i][0] * 16384));
        gbk1[i][1] = static_cast<Word16>(quantise(m.gbk1[i][1] * 8192));
    }
    for (int i = 0; i < NCODE2; ++i) {
        gbk2[i][0] = static_cast<Word16>(quantise(m.gbk2[i][0] * 16384));
        gbk2[i][1] = static_cast<Word16>(quantise(m.gbk2[i][1] * 8192));
    }
    preselection<NCODE1, NCAN1>(gbk1, &gbk2[0][0], NCODE2, coef[0], L_coef[0], thr1);
    preselection<NCODE2, NCAN2>(gbk2, &gbk1[0][0], NCODE1, coef[1], L_coef[1], thr2);
    // Indices travel as the rows themselves.
    for (int i = 0; i < NCODE1; ++i) map1[i] = imap1[i] = static_cast<Word16>(i);
    for (int i = 0; i < NCODE2; ++i) map2[i] = imap2[i] = static_cast<Word16>(i);
    mean_ener = static_cast<Word32>(std::lround(m.mean_ener * 1024));
}

namespace {

template <int R, int C>
std::vector<std::vector<long>> rows_of(const Word16 (&t)[R][C]) {
    std::vector<std::vector<long>> rows;
    for (int r = 0; r < R; ++r) rows.emplace_back(t[r], t[r] + C);
    return rows;
}
template <int N>
std::vector<long> values_of(const Word16 (&t)[N]) {
    return std::vector<long>(t, t + N);
}

}  // namespace

std::string trained_tables_file(const std::string& provenance) {
    TableWriter w;
    const char* c = "const ";
    w.matrix(c, "Word16", "lspcb1[NC0][M]", rows_of(lspcb1));
    w.matrix(c, "Word16", "lspcb2[NC1][M]", rows_of(lspcb2));
    w.raw("const Word16 fg[2][MA_NP][M] = {\n");
    for (int mode = 0; mode < 2; ++mode) {
        TableWriter inner;
        w.raw("    {\n");
        for (int k = 0; k < MA_NP; ++k) {
            w.raw("        {");
            for (int j = 0; j < M; ++j) w.raw(std::to_string(fg[mode][k][j]) + (j + 1 < M ? ", " : ""));
            w.raw("},\n");
        }
        w.raw("    },\n");
    }
    w.raw("};\n\n");
    w.matrix(c, "Word16", "fg_sum[2][M]", rows_of(fg_sum));
    w.matrix(c, "Word16", "fg_sum_inv[2][M]", rows_of(fg_sum_inv));
    w.matrix(c, "Word16", "gbk1[NCODE1][2]", rows_of(gbk1));
    w.matrix(c, "Word16", "gbk2[NCODE2][2]", rows_of(gbk2));
    w.array(c, "Word16", "map1[NCODE1]", values_of(map1), 16);
    w.array(c, "Word16", "imap1[NCODE1]", values_of(imap1), 16);
    w.array(c, "Word16", "map2[NCODE2]", values_of(map2), 16);
    w.array(c, "Word16", "imap2[NCODE2]", values_of(imap2), 16);
    w.matrix(c, "Word16", "coef[2][2]", rows_of(coef));
    w.raw("const Word32 L_coef[2][2] = {{" + std::to_string(L_coef[0][0]) + ", " + std::to_string(L_coef[0][1]) +
          "}, {" + std::to_string(L_coef[1][0]) + ", " + std::to_string(L_coef[1][1]) + "}};\n\n");
    w.array(c, "Word16", "thr1[NCODE1 - NCAN1]", values_of(thr1), 16);
    w.array(c, "Word16", "thr2[NCODE2 - NCAN2]", values_of(thr2), 16);
    w.raw("const Word32 mean_ener = " + std::to_string(mean_ener) + ";\n\n");
    constexpr int kVersion = 1;
    return w.file(
        "// Generated by tools/g729a/train_g729a: trained on speech that\n"
        "// tools/g729a/make_g729a_corpus synthesises (see tools/g729a/README.md).\n"
        "// Do not edit: rerun the training.\n" +
            provenance,
        kVersion);
}

}  // namespace g729a_tools
