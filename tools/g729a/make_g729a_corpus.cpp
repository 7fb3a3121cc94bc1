// Makes the speech corpus for training the codec's tables: utterances
// synthesised by Debian's flite (several voices, pitch and speed varied),
// brought to 8 kHz, then given level changes, telephone band-pass, white,
// pink or babble noise, silences and DTMF by this tool. Everything is
// seeded, so a rerun makes the same corpus.
//
//   make_g729a_corpus OUT_DIR
//
// writes OUT_DIR/train/*.wav and OUT_DIR/heldout/*.wav (never used for
// training) and OUT_DIR/heldout_clean.wav, the clean held-out speech in one
// file.
#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/audio/wav_file.h"

// Turns each text into one utterance per voice and conditions it. main synthesises every training
// and held-out text with flite into OUT_DIR/raw, loads each file at 8 kHz, then runs each training
// utterance through condition twice and each held-out one once before writing it. One mt19937
// seeded with 729 feeds the generated texts, the voice settings and every conditioning choice. The
// corpus repeats only while the sequence of rng draws stays the same: adding or moving a draw
// changes every later file. environ is declared so posix_spawnp can hand flite this process's
// environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Samples = std::vector<double>;
const double kPi = std::acos(-1.0);

// Each text is spoken once in each of these five voices. The 24 sentences plus 8 numbers and 8
// names give 200 training utterances, and 6 held-out sentences plus one number give 35.
const char* const kVoices[] = {"kal", "kal16", "awb", "rms", "slt"};
// Mean pitch targets (Hz) per voice family: low, natural, raised.
const int kPitchOffsets[] = {-25, 0, 30};

const char* const kSentences[] = {
    "Hello, this is Anna. I am calling about the meeting tomorrow morning.",
    "Could you please call me back when you get this message?",
    "The train to the city leaves at half past seven from platform four.",
    "I will be there in about twenty minutes, the traffic is terrible today.",
    "Thank you for calling. Please leave your name and number after the tone.",
    "We should book the tickets before the weekend, they sell out fast.",
    "My new address is forty two Oak Street, apartment nine.",
    "Did you remember to buy milk, bread and a dozen eggs?",
    "The weather forecast says rain in the afternoon and clearing at night.",
    "Sorry, the line is very bad. Can you hear me now?",
    "Let us meet at the coffee shop next to the library at noon.",
    "Your order has been shipped and should arrive on Thursday.",
    "She said the report is almost finished but needs one more review.",
    "Press one for sales, two for support, or stay on the line.",
    "Happy birthday! I hope you have a wonderful day with your family.",
    "The children are playing football in the park behind the school.",
    "Please confirm your appointment for Monday at three fifteen.",
    "I can not find my keys anywhere, have you seen them?",
    "The quick brown fox jumps over the lazy dog near the river bank.",
    "Remember to switch off the lights and lock the door when you leave.",
    "How much does a ticket to Boston cost if I travel on Sunday?",
    "We are sorry, all our agents are busy. Your call is important to us.",
    "Good morning everyone, today we will talk about the new project plan.",
    "Oh really? That is wonderful news, congratulations to both of you!",
};
// None of these sentences appear in kSentences, so held-out speech never shares a scripted text
// with training.
const char* const kHeldOutSentences[] = {
    "Just a quick note to say the package arrived safely this afternoon.",
    "Can we move our call to Friday? Something urgent came up at work.",
    "The museum opens at nine and closes at five, except on holidays.",
    "Honestly, I think the second option is better for everybody involved.",
    "Dinner is at seven thirty, please bring the salad and some juice.",
    "He reads the newspaper every morning before walking the dog.",
};
const char* const kNames[] = {"Alice Johnson", "Michael Brown", "Sofia Martinez", "Wei Chen",
                              "Olga Petrova", "James Wilson", "Fatima Khan", "Lucas Silva",
                              "Emma Schmidt", "Noah Williams", "Yuki Tanaka", "Omar Haddad"};
const char* const kDigits[] = {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};

// Ten random digits grouped 3-3-4 by the commas, using ten rng draws per call.
std::string phone_text(std::mt19937& rng) {
    std::string t = "My number is ";
    for (int i = 0; i < 10; ++i) {
        t += kDigits[rng() % 10];
        t += (i == 2 || i == 5) ? ", " : " ";
    }
    return t;
}

// Two independent draws, so caller and callee can be the same name.
std::string name_text(std::mt19937& rng) {
    std::string t = "This is ";
    t += kNames[rng() % std::size(kNames)];
    t += ", please connect me to ";
    t += kNames[rng() % std::size(kNames)];
    t += ".";
    return t;
}

// Runs flite with a fixed argument list (no shell); returns false when it
// could not run or failed.
bool synthesise(const std::string& voice, const std::string& text, int pitch_offset, double stretch,
                const std::string& out) {
    // pitch_offset is added to a base of 170 for slt and 105 for the other voices, so rms with -25
    // asks for int_f0_target_mean=80. An offset of 0 adds no pitch option and keeps the voice's
    // own pitch.
    std::vector<std::string> args = {"flite", "-voice", voice};
    if (pitch_offset != 0) {
        const int base = (voice == "slt") ? 170 : 105;
        args.push_back("--setf");
        args.push_back("int_f0_target_mean=" + std::to_string(base + pitch_offset));
    }
    args.push_back("--setf");
    args.push_back("duration_stretch=" + std::to_string(stretch));
    args.push_back("-t");
    args.push_back(text);
    args.push_back("-o");
    args.push_back(out);
    std::vector<char*> argv;
    // argv points into the strings held by args, so args must stay alive until the spawn has
    // returned.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    // posix_spawnp looks flite up on PATH and passes each argument as it is. No shell parses the
    // text, so punctuation and quotes in it need no escaping.
    if (posix_spawnp(&pid, "flite", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return false;
    // A nonzero exit code or death by a signal counts as failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Windowed-sinc low-pass at 3.7 kHz, then every second sample.
Samples downsample_16k(const std::vector<std::int16_t>& in) {
    // Gives 65 taps with the cutoff normalised to the 16 kHz input rate, 3700 / 16000 = 0.23. Each
    // tap is the ideal low-pass response under a Hamming window.
    constexpr int kHalf = 32;
    std::vector<double> taps(2 * kHalf + 1);
    const double fc = 3700.0 / 16000.0;
    for (int k = -kHalf; k <= kHalf; ++k) {
        const double sinc = k == 0 ? 2 * fc : std::sin(2 * kPi * fc * k) / (kPi * k);
        taps[k + kHalf] = sinc * (0.54 + 0.46 * std::cos(kPi * k / kHalf));
    }
    Samples out;
    // Only even input positions are filtered, so 16000 input samples give 8000 output samples.
    for (std::size_t n = 0; n < in.size(); n += 2) {
        double s = 0;
        for (int k = -kHalf; k <= kHalf; ++k) {
            const long i = long(n) - k;
            // Taps that fall outside the input count as zero, which fades the first and last 32
            // samples.
            if (i >= 0 && i < long(in.size())) s += taps[k + kHalf] * in[i];
        }
        out.push_back(s);
    }
    return out;
}

// On a read error this prints the message and returns an empty utterance. Later steps pass empty
// input through unchanged. Rates other than 16 kHz are taken as they are, without resampling.
Samples load_utterance(const std::string& path) {
    const auto r = pv::readWavFile(path);
    if (!r.audio) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), r.error.c_str());
        return {};
    }
    if (r.audio->sampleRate == 16000) return downsample_16k(r.audio->samples);
    return Samples(r.audio->samples.begin(), r.audio->samples.end());
}

double rms(const Samples& s) {
    double e = 0;
    for (double v : s) e += v * v;
    // An empty signal has RMS 0, which scale_to_db and add_noise treat as nothing to scale.
    return s.empty() ? 0 : std::sqrt(e / s.size());
}

void scale_to_db(Samples& s, double dbov) {
    // The level is relative to a full-scale RMS of 32768, so -26 dBov gives a target RMS of 32768
    // x 0.0501, about 1642.
    const double target = 32768.0 * std::pow(10.0, dbov / 20.0);
    const double r = rms(s);
    if (r <= 0) return;
    for (double& v : s) v *= target / r;
}

// A second-order section in transposed direct form II with a0 normalised to 1. z1 and z2 carry
// state between samples, so a Biquad must not be shared between signals.
struct Biquad {
    double b0, b1, b2, a1, a2, z1 = 0, z2 = 0;
    double run(double x) {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};
Biquad highpass(double f) {
    // Q is 0.7071 at an 8 kHz sample rate, and every coefficient is divided by a0 = 1 + alpha.
    const double w = 2 * kPi * f / 8000, c = std::cos(w), a = std::sin(w) / (2 * 0.7071);
    const double n = 1 + a;
    return {(1 + c) / 2 / n, -(1 + c) / n, (1 + c) / 2 / n, -2 * c / n, (1 - a) / n};
}
Biquad lowpass(double f) {
    const double w = 2 * kPi * f / 8000, c = std::cos(w), a = std::sin(w) / (2 * 0.7071);
    const double n = 1 + a;
    return {(1 - c) / 2 / n, (1 - c) / n, (1 - c) / 2 / n, -2 * c / n, (1 - a) / n};
}

// Telephone band: 300 to 3400 Hz, fourth order on each side.
void telephone_band(Samples& s) {
    // Each side cascades two identical sections, and each section keeps its own state. At 300 and
    // 3400 Hz the response is down about 6 dB.
    Biquad f[4] = {highpass(300), highpass(300), lowpass(3400), lowpass(3400)};
    for (double& v : s)
        for (auto& b : f) v = b.run(v);
}

Samples white(std::mt19937& rng, std::size_t n) {
    std::normal_distribution<double> g(0, 1);
    Samples s(n);
    // Unit variance; add_noise sets the real level later.
    for (double& v : s) v = g(rng);
    return s;
}

// Pink noise: white noise through Paul Kellet's economy filter.
Samples pink(std::mt19937& rng, std::size_t n) {
    Samples w = white(rng, n);
    double b0 = 0, b1 = 0, b2 = 0;
    // Three leaky integrators plus a direct white term are summed to tilt the spectrum. The
    // resulting scale is arbitrary because add_noise rescales it.
    for (double& v : w) {
        b0 = 0.99765 * b0 + v * 0.0990460;
        b1 = 0.96300 * b1 + v * 0.2965164;
        b2 = 0.57000 * b2 + v * 1.0526913;
        v = b0 + b1 + b2 + v * 0.1848;
    }
    return w;
}

// Babble: several other utterances, offset and summed.
Samples babble(std::mt19937& rng, const std::vector<Samples>& pool, std::size_t n) {
    Samples s(n, 0.0);
    // Draws five utterances with repetition, possibly including the one being conditioned. Each
    // starts at a random offset and wraps around its own end. An empty pool returns silence, which
    // add_noise then skips.
    for (int k = 0; k < 5 && !pool.empty(); ++k) {
        const Samples& u = pool[rng() % pool.size()];
        if (u.empty()) continue;
        const std::size_t off = rng() % u.size();
        for (std::size_t i = 0; i < n; ++i) s[i] += u[(off + i) % u.size()];
    }
    return s;
}

void add_noise(Samples& s, Samples noise, double snr_db) {
    const double rs = rms(s), rn = rms(noise);
    if (rs <= 0 || rn <= 0) return;
    // g sets the noise RMS to speech RMS x 10^(-snr/20). For 10 dB that is rs x 0.316, so the
    // noise must be at least as long as s.
    const double g = rs / rn * std::pow(10.0, -snr_db / 20.0);
    for (std::size_t i = 0; i < s.size(); ++i) s[i] += g * noise[i];
}

Samples dtmf(std::mt19937& rng, int digits) {
    static const double rows[4] = {697, 770, 852, 941}, cols[4] = {1209, 1336, 1477, 1633};
    Samples s;
    for (int d = 0; d < digits; ++d) {
        // The row and column tones are drawn independently, giving any of the 16 key pairs.
        const double fr = rows[rng() % 4], fc = cols[rng() % 4];
        // 800 samples is 100 ms at 8 kHz. Two sines of amplitude 6000 peak at 12000 at most, then
        // 400 zeros (50 ms) of gap follow each digit.
        for (int i = 0; i < 800; ++i) s.push_back(6000 * (std::sin(2 * kPi * fr * i / 8000) + std::sin(2 * kPi * fc * i / 8000)));
        s.insert(s.end(), 400, 0.0);
    }
    return s;
}

std::vector<std::int16_t> to_pcm(const Samples& s) {
    std::vector<std::int16_t> out;
    // The value is clipped before rounding, so lround never produces a value outside int16_t.
    for (double v : s) out.push_back(static_cast<std::int16_t>(std::lround(std::fmax(-32768, std::fmin(32767, v)))));
    return out;
}

bool write(const fs::path& path, const Samples& s) {
    pv::WavAudio a;
    a.samples = to_pcm(s);
    std::string err;
    if (!pv::writeWavFile(path.string(), a, &err)) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), err.c_str());
        return false;
    }
    return true;
}

// One utterance with its conditions: level, band, noise, silences, DTMF.
Samples condition(Samples u, std::mt19937& rng, const std::vector<Samples>& pool) {
    // The draws happen in this order: level, band, noise type, SNR, leading silence, DTMF,
    // trailing silence. The silence and tones are added after scaling, filtering and noise, so
    // they bypass all three.
    const double levels[] = {-36, -30, -26, -20, -14};
    scale_to_db(u, levels[rng() % std::size(levels)]);
    // The band-pass runs before the noise, so added noise stays full band.
    if (rng() % 2) telephone_band(u);
    // Cases 3 and 4 fall through to default, so two in five utterances stay clean.
    switch (rng() % 5) {
    case 0: add_noise(u, white(rng, u.size()), (rng() % 2) ? 30 : 15); break;
    case 1: add_noise(u, pink(rng, u.size()), (rng() % 2) ? 25 : 10); break;
    case 2: add_noise(u, babble(rng, pool, u.size()), (rng() % 2) ? 20 : 10); break;
    default: break;  // clean
    }
    // 400 to 4399 samples, roughly 50 ms to 0.55 s.
    Samples out(400 + rng() % 4000, 0.0);  // leading silence
    // One utterance in three gets 3 to 7 DTMF digits before the speech.
    if (rng() % 3 == 0) {
        const Samples tones = dtmf(rng, 3 + rng() % 5);
        out.insert(out.end(), tones.begin(), tones.end());
    }
    out.insert(out.end(), u.begin(), u.end());
    out.insert(out.end(), 400 + rng() % 2000, 0.0);
    return out;
}

}  // namespace

// Returns 2 on wrong usage and 1 when a file cannot be written. A flite failure exits with 1 from
// inside synth_all.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
        return 2;
    }
    const fs::path out = argv[1];
    const fs::path raw = out / "raw";
    // The raw flite output is kept in OUT_DIR/raw. create_directories throws if a directory cannot
    // be made.
    fs::create_directories(raw);
    fs::create_directories(out / "train");
    fs::create_directories(out / "heldout");
    std::mt19937 rng(729);

    // Texts: sentences, phone numbers and names for training; other
    // sentences (and their own numbers) held out.
    std::vector<std::string> train_texts(std::begin(kSentences), std::end(kSentences));
    // All generated texts are drawn before any synthesis, so their rng draws come first in the
    // sequence.
    for (int i = 0; i < 8; ++i) train_texts.push_back(phone_text(rng));
    for (int i = 0; i < 8; ++i) train_texts.push_back(name_text(rng));
    std::vector<std::string> held_texts(std::begin(kHeldOutSentences), std::end(kHeldOutSentences));
    held_texts.push_back(phone_text(rng));

    // File names number consecutively within each tag, such as t0 to t199, and a rerun overwrites
    // them.
    auto synth_all = [&](const std::vector<std::string>& texts, const char* tag) {
        std::vector<Samples> utterances;
        int n = 0;
        for (const auto& text : texts) {
            for (const char* voice : kVoices) {
                const int pitch = kPitchOffsets[rng() % std::size(kPitchOffsets)];
                // The duration stretch is one of 0.85, 0.95, 1.05 or 1.15.
                const double stretch = 0.85 + 0.1 * (rng() % 4);
                const fs::path file = raw / (std::string(tag) + std::to_string(n++) + ".wav");
                if (!synthesise(voice, text, pitch, stretch, file.string())) {
                    std::fprintf(stderr, "flite failed for voice %s\n", voice);
                    std::exit(1);
                }
                utterances.push_back(load_utterance(file.string()));
            }
        }
        return utterances;
    };
    const std::vector<Samples> train = synth_all(train_texts, "t");
    // Training is synthesised before held-out; swapping the two would change the settings of both
    // sets.
    const std::vector<Samples> held = synth_all(held_texts, "h");

    int n = 0;
    for (const auto& u : train) {
        for (int variant = 0; variant < 2; ++variant) {
            char name[32];
            std::snprintf(name, sizeof name, "u%04d.wav", n++);
            // Each variant makes fresh draws, so the two copies usually differ. Babble for
            // training comes only from training speech.
            if (!write(out / "train" / name, condition(u, rng, train))) return 1;
        }
    }
    n = 0;
    Samples clean;
    for (const auto& u : held) {
        char name[32];
        std::snprintf(name, sizeof name, "h%04d.wav", n++);
        // Held-out babble comes only from held-out utterances.
        if (!write(out / "heldout" / name, condition(u, rng, held))) return 1;
        // The clean copy skips condition entirely. It is only levelled to -26 dBov and followed by
        // 1600 zeros, 0.2 s of silence.
        Samples c = u;
        scale_to_db(c, -26);
        clean.insert(clean.end(), c.begin(), c.end());
        clean.insert(clean.end(), 1600, 0.0);
    }
    if (!write(out / "heldout_clean.wav", clean)) return 1;
    std::fprintf(stderr, "%zu training utterances (x2 conditions), %zu held out\n", train.size(), held.size());
    return 0;
}
