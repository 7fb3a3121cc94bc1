// Trains the SABLE tables that are learnt from speech.
//
//   sable_train RAW_DIR MODEL_OUT [--train-vq] [--threads N]
//
// Encodes the training corpus (made from RAW_DIR, see corpus.h) at 8 and
// 16 kHz with the tables compiled in, watching the encoder through its
// training tap. With --train-vq it retrains the NLSF multistage codebooks
// and the LTP codebooks by rate-distortion-weighted k-means on what the
// analysis produced; in every run it counts the coded symbols for the CDFs.
// MODEL_OUT (JSON) feeds tools/sable/emit_tables.py. Before training it
// prints the quality of the compiled tables on the held-out share.
#include <algorithm>
#include <array>
#include <numeric>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "codecs/sable/encoder.h"
#include "codecs/sable/sable.h"
#include "codecs/sable/sable_structs.h"
#include "codecs/sable/shell_coder_tables.h"
#include "corpus.h"
#include "speech_quality/speech_quality.h"

namespace {

using sable_train::Clip;
using sable_train::Corpus;

// ---------- what the tap collects ----------

struct NlsfSample {
    // The raw NLSF vector, its per-coefficient weights and the rate weight mu, as the tap passed
    // them. trainNlsf weights the squared error by w / 65536 and the rate by mu.
    std::vector<double> x, w;
    double mu;
};
struct LtpSample {
    // The five LTP taps of one subframe. For a codeword c the cost is (b - c)' W (b - c) / 2^32,
    // with W the row-major 5 x 5 matrix below.
    double b[5];
    double W[25];
    double mu;
    // The PER index of the frame this subframe belongs to, set in frame(). trainLtp trains
    // codebook k only on samples with per == k.
    int per = -1;
};

template <typename T> std::vector<double> zeros(T n) { return std::vector<double>(static_cast<std::size_t>(n), 0.0); }

// Histograms of every coded symbol, one slot per symbol value, summed over all frames a collector
// sees. main writes them to the model as counts.
struct Counts {
    std::vector<std::vector<double>> gain = {zeros(64), zeros(64)};
    std::vector<double> deltaGain = zeros(45);
    std::vector<double> typeOffset = zeros(4);
    // Indexed [previous frame's type/offset][this frame's type/offset].
    std::vector<std::vector<double>> typeOffsetJoint = {zeros(4), zeros(4), zeros(4), zeros(4)};
    std::vector<double> interp = zeros(5);
    std::map<int, std::vector<double>> pitchLag;  // by rate in kHz
    std::vector<double> contourNB = zeros(11), contour = zeros(34);
    std::vector<double> per = zeros(3);
    std::vector<std::vector<double>> ltpIndex = {zeros(8), zeros(16), zeros(32)};
    std::vector<double> ltpScale = zeros(3);
    std::vector<double> vad = zeros(2);
    std::vector<double> terminator = zeros(4);
    // Rows 0 to 8 are rate levels and row 9 is the table used after a block overflows. Column 19
    // counts the overflow symbol.
    std::vector<std::vector<double>> pulses = std::vector<std::vector<double>>(10, zeros(20));
    std::vector<std::vector<double>> rateLevels = {zeros(9), zeros(9)};
    std::vector<double> lsb = zeros(2);
    // The 36 contexts are the four type/offset values times the nine rate levels, indexed (2 *
    // type + offset) * 9 + level.
    std::vector<std::vector<double>> sign = std::vector<std::vector<double>>(36, zeros(2));
    // Indexed [tree level][parent sum][left child's sum]. A parent sum p has p + 1 possible
    // splits, so the constructor sizes row p to p + 1.
    std::vector<std::vector<std::vector<double>>> shell =
        std::vector<std::vector<std::vector<double>>>(4, std::vector<std::vector<double>>(19));
    std::map<std::string, std::vector<std::vector<double>>> nlsfStage;  // by codebook name, per stage

    // All four pitch-lag tables exist from the start, so the JSON always has every rate's table
    // even when a rate gets no frames.
    Counts() {
        pitchLag[8] = zeros(129);
        pitchLag[12] = zeros(193);
        pitchLag[16] = zeros(257);
        pitchLag[24] = zeros(385);
        for (auto& t : shell)
            for (int p = 0; p <= 18; p++) t[p] = zeros(p + 1);
    }
};

// Maps a codebook pointer back to its model name. Any pointer other than the first three is named
// NLSF_CB1_16.
const char* cbName(const SBL_NLSF_CB_struct* cb) {
    if (cb == &SBL_NLSF_CB0_10) return "NLSF_CB0_10";
    if (cb == &SBL_NLSF_CB1_10) return "NLSF_CB1_10";
    if (cb == &SBL_NLSF_CB0_16) return "NLSF_CB0_16";
    return "NLSF_CB1_16";
}

// Receives one thread's training-tap callbacks, and each static callback recovers the object from
// its user pointer. NLSF samples go straight into nlsf. LTP samples wait in pendingLtp until
// frame() learns the frame's PER index.
struct Collector {
    std::map<std::string, std::vector<NlsfSample>> nlsf;  // by codebook name
    std::vector<LtpSample> ltp;
    std::vector<LtpSample> pendingLtp;
    Counts counts;
    bool prevLbrrUsage = false;
    std::mt19937 rng{7};
    std::size_t nlsfKept = 0;

    // Files the sample under the same codebook names cbName uses: order 10 or 16, and signal type
    // 0 or other.
    static void onNlsf(void* user, int sigtype, int order, const std::int32_t* nlsf, const std::int32_t* w,
                       std::int32_t mu) {
        auto* c = static_cast<Collector*>(user);
        NlsfSample s;
        s.x.assign(nlsf, nlsf + order);
        s.w.assign(w, w + order);
        s.mu = mu;
        const std::string name = order == 10 ? (sigtype == 0 ? "NLSF_CB0_10" : "NLSF_CB1_10")
                                             : (sigtype == 0 ? "NLSF_CB0_16" : "NLSF_CB1_16");
        c->nlsf[name].push_back(std::move(s));
    }
    // Each call replaces the pending set with four subframes, 5 taps and 25 weights each, read
    // from flat arrays. The code expects this to come before onFrame for the same frame.
    static void onLtp(void* user, const std::int16_t* b, const std::int32_t* W, int mu) {
        auto* c = static_cast<Collector*>(user);
        c->pendingLtp.clear();
        for (int k = 0; k < 4; k++) {
            LtpSample s;
            for (int i = 0; i < 5; i++) s.b[i] = b[k * 5 + i];
            for (int i = 0; i < 25; i++) s.W[i] = W[k * 25 + i];
            s.mu = mu;
            c->pendingLtp.push_back(s);
        }
    }
    static void onFrame(void* user, const SBL_encoder_state* e, const SBL_encoder_control* ctrl, const std::int8_t* q) {
        static_cast<Collector*>(user)->frame(e, ctrl, q);
    }

    // Counts each symbol of one frame in coding order. first marks a packet's first frame, which
    // carries the independent type/offset symbol and an absolute gain. Later frames in the packet
    // use the joint model and gain deltas.
    void frame(const SBL_encoder_state* e, const SBL_encoder_control* ctrl, const std::int8_t* q) {
        Counts& k = counts;
        const bool first = e->nFramesInPayloadBuf == 0;
        const int type = ctrl->sigtype;
        // typeOffset runs 0 to 3; for example, sigtype 1 with offset type 0 gives 2.
        const int typeOffset = 2 * type + ctrl->QuantOffsetType;
        // typeOffsetPrev already holds this frame's symbol; the joint model is
        // conditioned on the previous frame's, which the tool tracks itself.
        if (first) k.typeOffset[typeOffset]++;
        else k.typeOffsetJoint[prevTypeOffset][typeOffset]++;
        prevTypeOffset = typeOffset;
        if (first) k.gain[type][ctrl->GainsIndices[0]]++;
        else k.deltaGain[ctrl->GainsIndices[0]]++;
        // Subframes 1 to 3 always use the delta gain table, whatever the frame's position.
        for (int i = 1; i < 4; i++) k.deltaGain[ctrl->GainsIndices[i]]++;
        const SBL_NLSF_CB_struct* cb = e->psNLSF_CB[type];
        auto& st = k.nlsfStage[cbName(cb)];
        // Stage tables are created on first use, sized from the compiled codebook's stages.
        if (st.empty())
            for (int s = 0; s < cb->nStages; s++) st.push_back(zeros(cb->CBStages[s].nVectors));
        for (int s = 0; s < cb->nStages; s++) st[s][ctrl->NLSFIndices[s]]++;
        k.interp[ctrl->NLSFInterpCoef_Q2]++;
        if (type == 0) {
            k.pitchLag[e->fs_kHz][ctrl->lagIndex]++;
            if (e->fs_kHz == 8) k.contourNB[ctrl->contourIndex]++;
            else k.contour[ctrl->contourIndex]++;
            k.per[ctrl->PERIndex]++;
            for (int i = 0; i < 4; i++) k.ltpIndex[ctrl->PERIndex][ctrl->LTPIndex[i]]++;
            k.ltpScale[ctrl->LTP_scaleIndex]++;
            // Only in type-0 frames, where the pitch and LTP symbols are counted, do the pending
            // subframes take the PER index and join the training data.
            for (auto& s : pendingLtp) {
                s.per = ctrl->PERIndex;
                ltp.push_back(s);
            }
        }
        // Cleared in every case, so a frame of another type never carries taps into the next
        // type-0 frame.
        pendingLtp.clear();
        k.vad[e->vadFlag]++;
        // At 20 ms per frame, a frame completes the packet when the frames so far cover
        // PacketSize_ms; in a 60 ms packet that is the third frame, (2 + 1) * 20 = 60. Terminator
        // 1 means more frames follow. 0 or 2 end the packet, 2 when the previous finished packet
        // used LBRR.
        const bool complete = (e->nFramesInPayloadBuf + 1) * 20 >= e->PacketSize_ms;
        k.terminator[complete ? (prevLbrrUsage ? 2 : 0) : 1]++;
        if (complete) prevLbrrUsage = ctrl->LBRR_usage;
        pulses(e->frame_length, type, ctrl->QuantOffsetType, q);
    }

    // Repeats the shell pulse coder's decisions so its symbols can be counted. Each 16-sample
    // block's magnitudes are halved until every pair, quad, octet and the whole block fit
    // SBL_max_pulses_table. The number of halvings is kept in shifts[b].
    void pulses(int fl, int type, int offsetType, const std::int8_t* q) {
        Counts& k = counts;
        // blocks = fl / 16; the arrays hold 30 blocks, so fl may be at most 480.
        const int blocks = fl / 16;
        int sums[30], shifts[30];
        int mags[30][16];
        for (int b = 0; b < blocks; b++) {
            for (int i = 0; i < 16; i++) mags[b][i] = std::abs(q[b * 16 + i]);
            shifts[b] = 0;
            for (;;) {
                bool ok = true;
                int s2[8], s4[4], s8[2], s16;
                for (int i = 0; i < 8; i++) ok &= (s2[i] = mags[b][2 * i] + mags[b][2 * i + 1]) <= SBL_max_pulses_table[0];
                for (int i = 0; i < 4; i++) ok &= (s4[i] = s2[2 * i] + s2[2 * i + 1]) <= SBL_max_pulses_table[1];
                for (int i = 0; i < 2; i++) ok &= (s8[i] = s4[2 * i] + s4[2 * i + 1]) <= SBL_max_pulses_table[2];
                ok &= (s16 = s8[0] + s8[1]) <= SBL_max_pulses_table[3];
                if (ok) {
                    sums[b] = s16;
                    // Shell splits, counted per tree level and parent sum.
                    if (s16 > 0) k.shell[3][s16][s8[0]]++;
                    for (int i = 0; i < 2; i++)
                        if (s8[i] > 0) k.shell[2][s8[i]][s4[2 * i]]++;
                    for (int i = 0; i < 4; i++)
                        if (s4[i] > 0) k.shell[1][s4[i]][s2[2 * i]]++;
                    for (int i = 0; i < 8; i++)
                        if (s2[i] > 0) k.shell[0][s2[i]][mags[b][2 * i]]++;
                    break;
                }
                shifts[b]++;
                for (int i = 0; i < 16; i++) mags[b][i] >>= 1;
            }
        }
        // Tries all nine rate levels. Each total is the level symbol's bits plus each block's Q6
        // bits for its sum, or for symbol 19 if the block overflowed. The smallest total wins, and
        // on a tie the lowest level.
        int best = 0;
        std::int64_t minBits = INT64_MAX;
        for (int lvl = 0; lvl < 9; lvl++) {
            std::int64_t bits = SBL_rate_levels_BITS_Q6[type][lvl];
            for (int b = 0; b < blocks; b++)
                bits += SBL_pulses_per_block_BITS_Q6[lvl][shifts[b] ? 19 : sums[b]];
            if (bits < minBits) {
                minBits = bits;
                best = lvl;
            }
        }
        k.rateLevels[type][best]++;
        // A block that fits counts its sum at the chosen level. An overflowing block counts 19
        // there, then shifts - 1 more 19s and its reduced sum at level 9, then every magnitude's
        // shifted-out bits, high bit first, as LSBs. For example, with shifts = 2: 19 at best, 19
        // at level 9, the sum at level 9 and two LSBs per sample.
        for (int b = 0; b < blocks; b++) {
            if (shifts[b] == 0) {
                k.pulses[best][sums[b]]++;
            } else {
                k.pulses[best][19]++;
                for (int i = 0; i < shifts[b] - 1; i++) k.pulses[9][19]++;
                k.pulses[9][sums[b]]++;
                for (int i = 0; i < 16; i++) {
                    const int m = std::abs(q[b * 16 + i]);
                    for (int j = shifts[b] - 1; j >= 0; j--) k.lsb[(m >> j) & 1]++;
                }
            }
        }
        // Signs are counted only for nonzero pulses, in the context of type/offset and the chosen
        // level.
        for (int i = 0; i < fl; i++)
            if (q[i] != 0) k.sign[(2 * type + offsetType) * 9 + best][q[i] > 0 ? 1 : 0]++;
    }

    // The previous frame's type/offset symbol, reset to 0 by encodeCorpus at each clip.
    int prevTypeOffset = 0;
};

// ---------- encoding the corpus ----------

struct RunSettings {
    int rate;
    // Cycled by clip number, so successive clips use successive rates.
    std::vector<int> bitRates;
    int complexity;
};

// Encodes every training clip, never the held-out ones, with a fresh encoder whose training tap
// points at col. The collector sees each frame as it is coded, and the packets are thrown away.
void encodeCorpus(const Corpus& corpus, const RunSettings& run, Collector& col) {
    const SBL_training_tap tap{&col, &Collector::onNlsf, &Collector::onLtp, &Collector::onFrame};
    std::int32_t size = 0;
    SBL_SDK_Get_Encoder_Size(&size);
    std::vector<std::uint8_t> enc(size);
    int clipNo = 0;
    for (const Clip& clip : corpus.train) {
        SBL_EncoderControl c{};
        SBL_SDK_InitEncoder(enc.data(), &c);
        auto* st = reinterpret_cast<SBL_encoder_state*>(enc.data());
        st->trainingTap = &tap;
        // The tool's own per-clip state is reset with the encoder, so a clip's first frame never
        // depends on the previous clip.
        col.prevTypeOffset = 0;
        col.prevLbrrUsage = false;
        c.apiSampleRateHz = run.rate;
        c.maxInternalSampleRateHz = run.rate;
        // Mostly one frame per packet, as calls send; some longer packets
        // give the models conditioned on the previous frame their counts.
        const int packetMs = clipNo % 4 == 3 ? 60 : 20;
        c.packetSamples = run.rate / 1000 * packetMs;
        // For example, the 8 kHz run gives clip 7 the third rate, 12000 (7 % 5 = 2).
        c.targetBitRate = run.bitRates[clipNo % run.bitRates.size()];
        c.lossPercent = 5;
        c.complexityMode = run.complexity;
        c.inBandFecEnabled = 1;
        // Each call takes one 20 ms frame, rate / 50 samples. A partial frame at the end of a clip
        // is not encoded.
        const int step = run.rate / 50;
        for (std::size_t pos = 0; pos + step <= clip.pcm.size(); pos += step) {
            std::uint8_t out[2048];
            std::int16_t n = sizeof(out);
            SBL_SDK_Encode(enc.data(), &c, clip.pcm.data() + pos, step, out, &n);
        }
        clipNo++;
    }
}

// Encodes and decodes each held-out clip frame by frame at one target bit rate, then aligns the
// output with bestDelay and scores it with compare. The segmental SNR and spectral distortion are
// averaged over clips. kbps is total packet bytes over total encoded time.
void heldOutQuality(const Corpus& corpus, int bitRate, double* snr, double* lsd, double* kbps) {
    std::int32_t es = 0, ds = 0;
    SBL_SDK_Get_Encoder_Size(&es);
    SBL_SDK_Get_Decoder_Size(&ds);
    std::vector<std::uint8_t> enc(es), dec(ds);
    double sSnr = 0, sLsd = 0, bytes = 0, seconds = 0;
    int n = 0;
    for (const Clip& clip : corpus.heldOut) {
        SBL_EncoderControl c{};
        SBL_SDK_InitEncoder(enc.data(), &c);
        SBL_SDK_InitDecoder(dec.data());
        c.apiSampleRateHz = c.maxInternalSampleRateHz = corpus.rate;
        c.packetSamples = corpus.rate / 50;
        c.targetBitRate = bitRate;
        c.lossPercent = 5;
        SBL_DecoderControl dc{};
        dc.apiSampleRateHz = corpus.rate;
        std::vector<std::int16_t> out;
        const int step = corpus.rate / 50;
        for (std::size_t pos = 0; pos + step <= clip.pcm.size(); pos += step) {
            std::uint8_t pkt[2048];
            std::int16_t nb = sizeof(pkt);
            SBL_SDK_Encode(enc.data(), &c, clip.pcm.data() + pos, step, pkt, &nb);
            bytes += nb;
            // Time advances 0.02 s per frame; for example, 300 bytes over 1 s gives 2.4 kbit/s.
            seconds += 0.02;
            std::int16_t pcm[960];
            std::int16_t np = 0;
            SBL_SDK_Decode(dec.data(), &dc, 0, pkt, nb, pcm, &np);
            out.insert(out.end(), pcm, pcm + np);
        }
        // bestDelay gets rate / 100 samples (10 ms worth). The delay it returns is passed to
        // compare so the decoded signal is lined up with the input before scoring.
        const int d = pv::speech_quality::bestDelay(clip.pcm, out, corpus.rate / 100);
        const auto q = pv::speech_quality::compare(clip.pcm, out, d, pv::speech_quality::sableFraming(corpus.rate));
        sSnr += q.segmentalSnrDb;
        sLsd += q.spectralDistortionDb;
        n++;
    }
    *snr = sSnr / std::max(n, 1);
    *lsd = sLsd / std::max(n, 1);
    *kbps = bytes * 8 / std::max(seconds, 1e-9) / 1000;
}

// ---------- vector quantiser training ----------

double rateQ5(double count, double total, std::size_t n) { return -std::log2((count + 0.5) / (total + 0.5 * n)) * 32; }

// Multistage NLSF codebook: stage by stage, k-means on the residual of the
// stages before under the encoder's cost (weighted error in Q20 plus the
// rate weight times the rate in Q5). Stage sizes stay as compiled.
struct NlsfBook {
    std::vector<std::vector<std::vector<double>>> stages;  // [stage][vector][dim]
    // For each stage, how many samples each codeword took in the final pass. These are written out
    // as that stage's counts.
    std::vector<std::vector<double>> counts;
    // The minimum-spacing table, order + 1 entries, copied unchanged from the compiled codebook.
    std::vector<int> ndelta;
};

// Each stage starts from the compiled vectors and runs 12 passes of assigning and re-centring. The
// stage is then rounded, and its codewords are subtracted from the residuals the next stage trains
// on. Rates come from rateQ5: with 32 vectors all counting 1, each costs -log2(1.5 / 48) * 32 =
// 160.
NlsfBook trainNlsf(const SBL_NLSF_CB_struct& compiled, int order, const std::vector<NlsfSample>& data, unsigned seed) {
    NlsfBook book;
    for (int i = 0; i <= order; i++) book.ndelta.push_back(compiled.NDeltaMin_Q15[i]);
    std::mt19937 rng(seed);
    std::vector<std::vector<double>> residual;
    for (const auto& s : data) residual.push_back(s.x);
    for (int st = 0; st < compiled.nStages; st++) {
        const int nv = compiled.CBStages[st].nVectors;
        std::vector<std::vector<double>> cb(nv, std::vector<double>(order));
        for (int v = 0; v < nv; v++)
            for (int d = 0; d < order; d++) cb[v][d] = compiled.CBStages[st].CB_NLSF_Q15[v * order + d];
        std::vector<double> cnt(nv, 1.0);
        std::vector<int> assign(residual.size(), 0);
        for (int iter = 0; iter < 12; iter++) {
            const double total = std::accumulate(cnt.begin(), cnt.end(), 0.0);
            std::vector<double> rates(nv);
            for (int v = 0; v < nv; v++) rates[v] = rateQ5(cnt[v], total, nv);
            std::vector<std::vector<double>> num(nv, std::vector<double>(order, 0.0)), den(nv, std::vector<double>(order, 0.0));
            std::vector<double> newCnt(nv, 0.0);
            std::vector<double> worst(residual.size(), 0.0);
            for (std::size_t i = 0; i < residual.size(); i++) {
                double best = 1e300;
                int bi = 0;
                for (int v = 0; v < nv; v++) {
                    double err = 0;
                    for (int d = 0; d < order; d++) {
                        const double diff = residual[i][d] - cb[v][d];
                        // Weighted squared error, with the weights scaled down by 2^16.
                        err += diff * diff * data[i].w[d] / 65536.0;
                    }
                    const double cost = err + data[i].mu * rates[v];
                    if (cost < best) {
                        best = cost;
                        bi = v;
                    }
                }
                assign[i] = bi;
                worst[i] = best;
                newCnt[bi]++;
                for (int d = 0; d < order; d++) {
                    // Sums for each dimension's weighted mean, sum(w x) / sum(w). That mean
                    // minimises the weighted error for fixed assignments; the rate plays no part
                    // in the update.
                    num[bi][d] += data[i].w[d] * residual[i][d];
                    den[bi][d] += data[i].w[d];
                }
            }
            for (int v = 0; v < nv; v++) {
                if (newCnt[v] == 0) {
                    // An empty cell restarts at the sample coded worst.
                    const std::size_t far = std::max_element(worst.begin(), worst.end()) - worst.begin();
                    cb[v] = residual[far];
                    // Zeroing the taken sample's cost makes a second empty cell in the same pass
                    // restart elsewhere.
                    worst[far] = 0;
                    continue;
                }
                for (int d = 0; d < order; d++) cb[v][d] = num[v][d] / den[v][d];
            }
            // This pass's counts set the rates for the next pass. The last ones are what gets
            // written out.
            cnt = newCnt;
            (void)rng;
        }
        // Codewords are rounded and clamped to int16 before the residuals are taken. Later stages
        // therefore train on what the integer table reconstructs.
        for (auto& v : cb)
            for (double& x : v) x = std::round(std::clamp(x, -32768.0, 32767.0));
        for (std::size_t i = 0; i < residual.size(); i++)
            for (int d = 0; d < order; d++) residual[i][d] -= cb[assign[i]][d];
        book.stages.push_back(cb);
        book.counts.push_back(cnt);
    }
    return book;
}

// LTP codebooks: each trained on the subframes whose frames chose it, by
// k-means under the encoder's cost d'Wd + mu * bits; centroids solve
// (sum W) c = sum W b.
std::vector<std::vector<std::vector<double>>> trainLtp(const std::vector<LtpSample>& data,
                                                       std::vector<std::vector<double>>& counts) {
    std::vector<std::vector<std::vector<double>>> books(3);
    counts.assign(3, {});
    for (int k = 0; k < 3; k++) {
        // Codebook k starts from the compiled Q14 vectors. If no frame chose PER index k, it stays
        // as compiled and all its counts stay at 1.
        const int n = SBL_LTP_vq_sizes[k];
        auto& cb = books[k];
        cb.assign(n, std::vector<double>(5));
        for (int v = 0; v < n; v++)
            for (int d = 0; d < 5; d++) cb[v][d] = SBL_LTP_vq_ptrs_Q14[k][v * 5 + d];
        std::vector<const LtpSample*> set;
        for (const auto& s : data)
            if (s.per == k) set.push_back(&s);
        std::vector<double> cnt(n, 1.0);
        for (int iter = 0; iter < 10 && !set.empty(); iter++) {
            const double total = std::accumulate(cnt.begin(), cnt.end(), 0.0);
            std::vector<std::array<double, 25>> A(n);
            std::vector<std::array<double, 5>> y(n);
            for (auto& a : A) a.fill(0);
            for (auto& b : y) b.fill(0);
            std::vector<double> newCnt(n, 0.0);
            for (const LtpSample* s : set) {
                double best = 1e300;
                int bi = 0;
                for (int v = 0; v < n; v++) {
                    double d[5];
                    for (int i = 0; i < 5; i++) d[i] = s->b[i] - cb[v][i];
                    double q = 0;
                    for (int i = 0; i < 5; i++)
                        for (int j = 0; j < 5; j++) q += d[i] * s->W[i * 5 + j] * d[j];
                    // The quadratic error is scaled by 2^-32, and mu multiplies twice the Q5 rate.
                    const double cost = q / 4294967296.0 + s->mu * rateQ5(cnt[v], total, n) * 2;
                    if (cost < best) {
                        best = cost;
                        bi = v;
                    }
                }
                newCnt[bi]++;
                // Builds the normal equations of the weighted centroid: sum W on the left, sum W b
                // on the right.
                for (int i = 0; i < 25; i++) A[bi][i] += s->W[i];
                for (int i = 0; i < 5; i++)
                    for (int j = 0; j < 5; j++) y[bi][i] += s->W[i * 5 + j] * s->b[j];
            }
            for (int v = 0; v < n; v++) {
                if (newCnt[v] < 1) continue;
                // Solve A c = y by Gaussian elimination with a small ridge.
                double M[5][6];
                for (int i = 0; i < 5; i++) {
                    // The ridge adds 1e-6 times (first diagonal + last diagonal + 1) to each
                    // diagonal entry. Even an all-zero A therefore gives a solvable system.
                    for (int j = 0; j < 5; j++) M[i][j] = A[v][i * 5 + j] + (i == j ? 1e-6 * (A[v][0] + A[v][24] + 1) : 0);
                    M[i][5] = y[v][i];
                }
                // Gauss-Jordan elimination with partial pivoting leaves a diagonal system that is
                // read off below. A near-zero pivot skips its column, and that component keeps its
                // previous value.
                for (int c = 0; c < 5; c++) {
                    int p = c;
                    for (int r = c + 1; r < 5; r++)
                        if (std::fabs(M[r][c]) > std::fabs(M[p][c])) p = r;
                    std::swap(M[c], M[p]);
                    if (std::fabs(M[c][c]) < 1e-12) continue;
                    for (int r = 0; r < 5; r++) {
                        if (r == c) continue;
                        const double f = M[r][c] / M[c][c];
                        for (int j = c; j < 6; j++) M[r][j] -= f * M[c][j];
                    }
                }
                for (int i = 0; i < 5; i++)
                    if (std::fabs(M[i][i]) > 1e-12) cb[v][i] = std::clamp(M[i][5] / M[i][i], -16000.0, 28000.0);
            }
            cnt = newCnt;
        }
        for (auto& v : cb)
            for (double& x : v) x = std::round(x);
        counts[k] = cnt;
    }
    return books;
}

// ---------- model output ----------

void putArray(std::ostream& o, const std::vector<double>& v) {
    // Writes a JSON array in the stream's current format. main sets fixed with zero decimals, so
    // every value prints as a whole number.
    o << "[";
    for (std::size_t i = 0; i < v.size(); i++) o << (i ? ", " : "") << v[i];
    o << "]";
}
void putMatrix(std::ostream& o, const std::vector<std::vector<double>>& m) {
    o << "[";
    for (std::size_t i = 0; i < m.size(); i++) {
        o << (i ? ", " : "");
        putArray(o, m[i]);
    }
    o << "]";
}

// Defined after main; merges the two collectors' counts.
void addCounts(Counts& a, const Counts& b);

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s RAW_DIR MODEL_OUT [--train-vq]\n", argv[0]);
        return 2;
    }
    const std::string rawDir = argv[1];
    const std::string modelOut = argv[2];
    // --train-vq is recognised only as the third argument.
    const bool trainVq = argc > 3 && std::string(argv[3]) == "--train-vq";
    std::printf("tables compiled in: %s\n", SBL_trained_tables_version);

    Corpus c8, c16;
    // The 8 kHz corpus is built on a second thread, each build with its own seed and its own
    // Corpus. The held-out split depends only on file names, so both corpora hold out the same
    // utterances, and the printed counts hold for both.
    std::thread t8([&] { c8 = sable_train::buildCorpus(rawDir, 8000, 8000); });
    c16 = sable_train::buildCorpus(rawDir, 16000, 16000);
    t8.join();
    std::printf("corpus: %zu training and %zu held-out utterances\n", c16.train.size(), c16.heldOut.size());

    // Baseline quality of the compiled tables on held-out speech: 8 kHz at 8000 and 12000 bit/s,
    // and 16 kHz at 24000.
    for (int rate : {8000, 12000}) {
        double snr, lsd, kbps;
        heldOutQuality(c8, rate, &snr, &lsd, &kbps);
        std::printf("held-out 8 kHz at %d bit/s: %.2f kbit/s, segSNR %.2f dB, LSD %.2f dB\n", rate, kbps, snr, lsd);
    }
    {
        double snr, lsd, kbps;
        heldOutQuality(c16, 24000, &snr, &lsd, &kbps);
        std::printf("held-out 16 kHz at 24000 bit/s: %.2f kbit/s, segSNR %.2f dB, LSD %.2f dB\n", kbps, snr, lsd);
    }

    // Two threads: the 8 and the 16 kHz corpus, each with a collector of its own.
    Collector col8, col16;
    // Each thread has its own encoder and writes only its own collector, reached through the tap's
    // user pointer. Both runs use complexity 0.
    std::thread e8([&] { encodeCorpus(c8, {8000, {8000, 10000, 12000, 16000, 20000}, 0}, col8); });
    encodeCorpus(c16, {16000, {12000, 16000, 24000, 32000, 40000}, 0}, col16);
    e8.join();

    // The two rates' symbol counts are merged into one model. Their NLSF and LTP samples are
    // joined further down.
    Counts counts = col8.counts;
    addCounts(counts, col16.counts);

    std::ofstream o(modelOut);
    o << std::fixed << std::setprecision(0);
    o << "{\n";
    o << "\"gain\": ";
    putMatrix(o, counts.gain);
    o << ",\n\"delta_gain\": ";
    putArray(o, counts.deltaGain);
    o << ",\n\"type_offset\": ";
    putArray(o, counts.typeOffset);
    o << ",\n\"type_offset_joint\": ";
    putMatrix(o, counts.typeOffsetJoint);
    o << ",\n\"interp\": ";
    putArray(o, counts.interp);
    // Pitch-lag tables are named by internal rate: 8 NB, 12 MB, 16 WB, 24 SWB.
    const std::pair<int, const char*> lags[] = {{8, "NB"}, {12, "MB"}, {16, "WB"}, {24, "SWB"}};
    for (const auto& [khz, tag] : lags) {
        o << ",\n\"pitch_lag_" << tag << "\": ";
        putArray(o, counts.pitchLag[khz]);
    }
    o << ",\n\"contour_NB\": ";
    putArray(o, counts.contourNB);
    o << ",\n\"contour\": ";
    putArray(o, counts.contour);
    o << ",\n\"LTP_per_index\": ";
    putArray(o, counts.per);
    o << ",\n\"LTPscale\": ";
    putArray(o, counts.ltpScale);
    o << ",\n\"vadflag\": ";
    putArray(o, counts.vad);
    o << ",\n\"terminator\": ";
    putArray(o, counts.terminator);
    o << ",\n\"pulses_per_block\": ";
    putMatrix(o, counts.pulses);
    o << ",\n\"rate_levels\": ";
    putMatrix(o, counts.rateLevels);
    o << ",\n\"lsb\": ";
    putArray(o, counts.lsb);
    o << ",\n\"sign\": ";
    putMatrix(o, counts.sign);
    o << ",\n\"shell\": [";
    for (int t = 0; t < 4; t++) {
        o << (t ? ", " : "");
        putMatrix(o, counts.shell[t]);
    }
    o << "]";

    // Codebooks: retrained, or the compiled ones with fresh counts.
    std::vector<LtpSample> ltpData = col8.ltp;
    ltpData.insert(ltpData.end(), col16.ltp.begin(), col16.ltp.end());
    // Without --train-vq the LTP counts are frame()'s index histograms. With it, trainLtp replaces
    // them with its final assignment counts.
    std::vector<std::vector<double>> ltpCounts = counts.ltpIndex;
    std::vector<std::vector<std::vector<double>>> ltpBooks(3);
    if (trainVq) {
        ltpBooks = trainLtp(ltpData, ltpCounts);
    } else {
        for (int k = 0; k < 3; k++)
            for (int v = 0; v < SBL_LTP_vq_sizes[k]; v++)
                ltpBooks[k].push_back(std::vector<double>(SBL_LTP_vq_ptrs_Q14[k] + v * 5, SBL_LTP_vq_ptrs_Q14[k] + v * 5 + 5));
    }
    o << ",\n\"LTP\": [";
    for (int k = 0; k < 3; k++) {
        o << (k ? ", " : "") << "{\"vectors\": ";
        putMatrix(o, ltpBooks[k]);
        o << ", \"counts\": ";
        putArray(o, ltpCounts[k]);
        o << "}";
    }
    o << "]";

    const std::pair<const char*, const SBL_NLSF_CB_struct*> books[] = {
        {"NLSF_CB0_10", &SBL_NLSF_CB0_10}, {"NLSF_CB1_10", &SBL_NLSF_CB1_10},
        {"NLSF_CB0_16", &SBL_NLSF_CB0_16}, {"NLSF_CB1_16", &SBL_NLSF_CB1_16}};
    unsigned seed = 100;
    for (const auto& [name, cb] : books) {
        const int order = std::string(name).find("_10") != std::string::npos ? 10 : 16;
        std::vector<NlsfSample> data = col8.nlsf[name];
        data.insert(data.end(), col16.nlsf[name].begin(), col16.nlsf[name].end());
        NlsfBook book;
        // A codebook is retrained only with --train-vq and more than 500 samples. Otherwise it is
        // written as compiled, with counts from frame(), or zeros if that codebook never appeared.
        if (trainVq && data.size() > 500) {
            book = trainNlsf(*cb, order, data, seed++);
            std::printf("%s: trained on %zu vectors\n", name, data.size());
        } else {
            for (int s = 0; s < cb->nStages; s++) {
                std::vector<std::vector<double>> vecs;
                for (int v = 0; v < cb->CBStages[s].nVectors; v++)
                    vecs.push_back(std::vector<double>(cb->CBStages[s].CB_NLSF_Q15 + v * order,
                                                       cb->CBStages[s].CB_NLSF_Q15 + (v + 1) * order));
                book.stages.push_back(vecs);
            }
            book.counts = counts.nlsfStage[name];
            if (book.counts.empty())
                for (int s = 0; s < cb->nStages; s++) book.counts.push_back(zeros(cb->CBStages[s].nVectors));
            for (int i = 0; i <= order; i++) book.ndelta.push_back(cb->NDeltaMin_Q15[i]);
        }
        o << ",\n\"" << name << "\": {\"stages\": [";
        for (std::size_t s = 0; s < book.stages.size(); s++) {
            o << (s ? ", " : "") << "{\"vectors\": ";
            putMatrix(o, book.stages[s]);
            o << ", \"counts\": ";
            putArray(o, book.counts[s]);
            o << "}";
        }
        o << "], \"ndelta_min_Q15\": [";
        for (std::size_t i = 0; i < book.ndelta.size(); i++) o << (i ? ", " : "") << book.ndelta[i];
        o << "]}";
    }
    o << "\n}\n";
    std::printf("model written to %s\n", modelOut.c_str());
    return 0;
}

namespace {

// Grows a to b's length before adding, so tables of different sizes merge without loss; [4] plus
// [1, 2, 3] gives [5, 2, 3].
void addTo(std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() < b.size()) a.resize(b.size(), 0.0);
    for (std::size_t i = 0; i < b.size(); i++) a[i] += b[i];
}
// Rows are added pairwise, and rows present only in b are created in a first.
void addTo(std::vector<std::vector<double>>& a, const std::vector<std::vector<double>>& b) {
    if (a.size() < b.size()) a.resize(b.size());
    for (std::size_t i = 0; i < b.size(); i++) addTo(a[i], b[i]);
}

// Adds every histogram of b into a. Map-keyed tables, pitch lags by rate and NLSF stages by name,
// are created in a when only b has them.
void addCounts(Counts& a, const Counts& b) {
    addTo(a.gain, b.gain);
    addTo(a.deltaGain, b.deltaGain);
    addTo(a.typeOffset, b.typeOffset);
    addTo(a.typeOffsetJoint, b.typeOffsetJoint);
    addTo(a.interp, b.interp);
    for (const auto& [k, v] : b.pitchLag) addTo(a.pitchLag[k], v);
    addTo(a.contourNB, b.contourNB);
    addTo(a.contour, b.contour);
    addTo(a.per, b.per);
    addTo(a.ltpIndex, b.ltpIndex);
    addTo(a.ltpScale, b.ltpScale);
    addTo(a.vad, b.vad);
    addTo(a.terminator, b.terminator);
    addTo(a.pulses, b.pulses);
    addTo(a.rateLevels, b.rateLevels);
    addTo(a.lsb, b.lsb);
    addTo(a.sign, b.sign);
    for (int t = 0; t < 4; t++) addTo(a.shell[t], b.shell[t]);
    for (const auto& [k, v] : b.nlsfStage) addTo(a.nlsfStage[k], v);
}

}  // namespace
