/*
 * Builds the training corpus from a directory of 16 kHz mono WAV utterances. Each file is padded
 * with silence and gets at most one random change: band limiting, added white, pink or babble
 * noise, or replacement by synthetic notes. It then gets an overall level and sometimes a level
 * step. When 8 kHz is asked for it is downsampled, and finally it is rounded to 16-bit PCM. A
 * single generator seeded by the caller makes every draw in sorted file order, so the same files
 * and seed give the same corpus.
 */
#include "corpus.h"

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <filesystem>
#include <random>
#include <stdexcept>

#include "platform/audio/wav_file.h"

namespace sable_train {
namespace {

using Signal = std::vector<double>;

// Transposed direct form II, where z1 and z2 carry state between samples. The coefficients are
// already divided by a0, so run() needs no division.
struct Biquad {
    double b0, b1, b2, a1, a2;
    double z1 = 0, z2 = 0;
    double run(double x) {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

// Audio-EQ-cookbook second-order sections.
Biquad lowPass(double fc, double fs) {
    // Q is 0.7071, about 1/sqrt(2), so each section has a Butterworth response.
    const double w = 2 * M_PI * fc / fs, c = std::cos(w), alpha = std::sin(w) / (2 * 0.7071);
    const double a0 = 1 + alpha;
    return {(1 - c) / 2 / a0, (1 - c) / a0, (1 - c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0};
}
Biquad highPass(double fc, double fs) {
    const double w = 2 * M_PI * fc / fs, c = std::cos(w), alpha = std::sin(w) / (2 * 0.7071);
    const double a0 = 1 + alpha;
    return {(1 + c) / 2 / a0, -(1 + c) / a0, (1 + c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0};
}

// Each pass starts from a fresh copy of f with zero state. Two passes give a fourth-order slope.
void filter(Signal& s, Biquad f, int passes) {
    for (int p = 0; p < passes; p++) {
        Biquad g = f;
        for (double& x : s) x = g.run(x);
    }
}

double rms(const Signal& s) {
    double e = 0;
    for (double x : s) e += x * x;
    // An empty signal divides by 1 instead of 0, so its RMS is 0.
    return std::sqrt(e / std::max<std::size_t>(s.size(), 1));
}

Signal white(std::size_t n, std::mt19937& rng) {
    std::normal_distribution<double> g(0, 1);
    Signal s(n);
    for (double& x : s) x = g(rng);
    return s;
}

// Paul Kellet's economy pink filter over white noise.
Signal pink(std::size_t n, std::mt19937& rng) {
    Signal w = white(n, rng), s(n);
    double b0 = 0, b1 = 0, b2 = 0;
    for (std::size_t i = 0; i < n; i++) {
        b0 = 0.99765 * b0 + w[i] * 0.0990460;
        b1 = 0.96300 * b1 + w[i] * 0.2965164;
        b2 = 0.57000 * b2 + w[i] * 1.0526913;
        s[i] = b0 + b1 + b2 + w[i] * 0.1848;
    }
    return s;
}

// Notes with a few harmonics and decaying envelopes, sometimes in chords.
Signal musicLike(std::size_t n, double fs, std::mt19937& rng) {
    std::uniform_real_distribution<double> u(0, 1);
    Signal s(n, 0.0);
    std::size_t pos = 0;
    while (pos < n) {
        // Each note lasts 0.15 to 0.65 s with one to three voices. Pitches are whole semitones
        // from 0 to 35 above 110 Hz, and each decays at 2 to 10 per second.
        const std::size_t len = static_cast<std::size_t>(fs * (0.15 + 0.5 * u(rng)));
        const int voices = 1 + static_cast<int>(u(rng) * 3);
        for (int v = 0; v < voices; v++) {
            const double f0 = 110.0 * std::pow(2.0, std::floor(u(rng) * 36) / 12.0);
            const double decay = 2 + 8 * u(rng);
            for (std::size_t i = 0; i < len && pos + i < n; i++) {
                const double t = i / fs;
                double x = 0;
                for (int h = 1; h <= 6; h++)
                    if (f0 * h < fs / 2) x += std::sin(2 * M_PI * f0 * h * t) / (h * h);
                s[pos + i] += x * std::exp(-decay * t);
            }
        }
        pos += len;
    }
    return s;
}

// 16 to 8 kHz: Hann-windowed sinc low-pass at 3.8 kHz, then every second sample.
Signal downsample2(const Signal& in) {
    // The filter has 65 taps, 32 on each side of the centre. The cutoff 3800/16000 is in cycles
    // per input sample, and the Hann window reaches zero at k = ±33, just past the ends.
    constexpr int kHalf = 32;
    std::vector<double> h(2 * kHalf + 1);
    const double fc = 3800.0 / 16000.0;
    for (int k = -kHalf; k <= kHalf; k++) {
        const double sinc = k == 0 ? 2 * fc : std::sin(2 * M_PI * fc * k) / (M_PI * k);
        h[k + kHalf] = sinc * (0.5 + 0.5 * std::cos(M_PI * k / (kHalf + 1)));
    }
    // Output i is the filter centred on input 2i, and inputs outside the signal count as zero. An
    // odd last input sample is dropped.
    Signal out(in.size() / 2);
    for (std::size_t i = 0; i < out.size(); i++) {
        double acc = 0;
        for (int k = -kHalf; k <= kHalf; k++) {
            const long j = static_cast<long>(2 * i) - k;
            if (j >= 0 && j < static_cast<long>(in.size())) acc += h[k + kHalf] * in[j];
        }
        out[i] = acc;
    }
    return out;
}

std::vector<std::int16_t> toPcm(const Signal& s) {
    std::vector<std::int16_t> out(s.size());
    // Rounds to nearest and saturates at the int16 limits instead of wrapping.
    for (std::size_t i = 0; i < s.size(); i++) out[i] = static_cast<std::int16_t>(std::clamp(std::lround(s[i]), -32768L, 32767L));
    return out;
}

Signal load(const std::filesystem::path& p) {
    auto r = pv::readWavFile(p.string());
    if (!r.audio || r.audio->sampleRate != 16000 || r.audio->channels != 1)
        throw std::runtime_error("need 16 kHz mono: " + p.string() + " " + r.error);
    return Signal(r.audio->samples.begin(), r.audio->samples.end());
}

}  // namespace

Corpus buildCorpus(const std::string& rawDir, int rate, unsigned seed) {
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(rawDir))
        if (e.path().extension() == ".wav") files.push_back(e.path());
    // Sorting makes the file order, and so the random draws each file gets, independent of the
    // directory listing.
    std::sort(files.begin(), files.end());
    if (files.empty()) throw std::runtime_error("no utterances in " + rawDir);
    std::vector<Signal> speech;
    for (const auto& f : files) speech.push_back(load(f));

    Corpus c;
    c.rate = rate;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0, 1);
    for (std::size_t idx = 0; idx < speech.size(); idx++) {
        Signal s = speech[idx];
        // Silence before and after: digital zero or a very low noise floor.
        const std::size_t lead = static_cast<std::size_t>(16000 * (0.2 + 0.6 * u(rng)));
        const bool floorNoise = u(rng) < 0.5;
        Signal padded(lead, 0.0);
        padded.insert(padded.end(), s.begin(), s.end());
        padded.insert(padded.end(), lead / 2, 0.0);
        if (floorNoise) {
            Signal n = white(padded.size(), rng);
            // The floor is white noise with standard deviation 3 sample units, added over the
            // whole padded clip, speech included.
            for (std::size_t i = 0; i < padded.size(); i++) padded[i] += 3 * n[i];
        }
        s = std::move(padded);
        // The clip goes down one of four paths: 25 percent band-limited, 30 percent noisy, 5
        // percent music-like and 40 percent left as is.
        const double choice = u(rng);
        if (choice < 0.25) {
            const int kind = static_cast<int>(u(rng) * 4);
            if (kind == 0) filter(s, lowPass(3400, 16000), 2);
            else if (kind == 1) filter(s, lowPass(5000, 16000), 2);
            else if (kind == 2) filter(s, lowPass(7000, 16000), 2);
            else filter(s, highPass(300, 16000), 2);
        } else if (choice < 0.55) {
            const double snrDb = 5 + 25 * u(rng);
            const int kind = static_cast<int>(u(rng) * 3);
            Signal n;
            if (kind == 0) n = white(s.size(), rng);
            else if (kind == 1) n = pink(s.size(), rng);
            else {
                n.assign(s.size(), 0.0);
                for (int v = 0; v < 4; v++) {
                    // Babble sums four other raw utterances, picked in steps of 7 from idx + 3 and
                    // looped with i % o.size(). With only a few files the same one can repeat.
                    const Signal& o = speech[(idx + 3 + 7 * v) % speech.size()];
                    for (std::size_t i = 0; i < s.size(); i++) n[i] += o[i % o.size()];
                }
            }
            // g puts the noise RMS snrDb below the clip's RMS; snrDb = 20 makes it one tenth. The
            // 1e-9 keeps all-zero noise from dividing by zero.
            const double g = rms(s) / (rms(n) + 1e-9) * std::pow(10.0, -snrDb / 20);
            for (std::size_t i = 0; i < s.size(); i++) s[i] += g * n[i];
        } else if (choice < 0.6) {
            Signal m = musicLike(s.size(), 16000, rng);
            const double g = rms(s) / (rms(m) + 1e-9);
            // The speech is replaced by the notes scaled to the padded clip's RMS, so the clip
            // keeps its loudness but not its content.
            for (std::size_t i = 0; i < s.size(); i++) s[i] = g * m[i];
        }
        // Overall level from -30 to +3 dB, with a step in the middle now and then.
        const double level = std::pow(10.0, (-30 + 33 * u(rng)) / 20);
        // In 30 percent of clips the second half gets an extra -12 or +8 dB.
        const bool step = u(rng) < 0.3;
        const double stepGain = std::pow(10.0, (u(rng) < 0.5 ? -12 : 8) / 20.0);
        for (std::size_t i = 0; i < s.size(); i++) s[i] *= level * (step && i > s.size() / 2 ? stepGain : 1.0);
        // Level and step are applied at 16 kHz before downsampling, so 8 kHz clips get the same
        // processing.
        if (rate == 8000) s = downsample2(s);
        Clip clip{files[idx].stem().string(), toPcm(s)};
        // Every tenth sentence is held out, in all its voices and pitches.
        const int sentence = std::atoi(clip.name.c_str());
        // atoi reads the stem's leading digits, so "120_a" is held out. A stem without leading
        // digits gives 0, and then every tenth file in sorted order is held out instead.
        const bool heldOut = sentence > 0 ? sentence % 10 == 0 : idx % 10 == 0;
        (heldOut ? c.heldOut : c.train).push_back(std::move(clip));
    }
    return c;
}

}  // namespace sable_train
