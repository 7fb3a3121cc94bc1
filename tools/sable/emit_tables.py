#!/usr/bin/env python3
"""Writes src/codecs/sable/sable_tables_trained.cpp from a model.

Without a model file it writes the provisional tables (uniform or simple
parametric CDFs, structured codebooks) that the codec starts from before
training. With --model MODEL.json (written by sable_train) the trained
values replace the provisional ones. Every CDF is smoothed so that each
symbol keeps a non-empty interval: whatever the encoder emits decodes.

    python3 tools/sable/emit_tables.py [--model build/sable/model_3.json] \
        --version NAME > src/codecs/sable/sable_tables_trained.cpp

--refresh FILE rewrites only the tables that do not come from training in
an already generated file, for when the model is no longer at hand.
"""
import argparse
import hashlib
import json
import math
import random
import re

CDF_TOTAL = 65535
MIN_STEP = 16  # smallest interval of any symbol, out of 65535
STAGE3_LAG_SPAN = 5  # lags the stage-3 pitch search reads per contour


def smooth(weights, radius):
    """Spreads counts over neighbours: a lag or contour seldom seen in
    training still gets a share like the ones around it."""
    n = len(weights)
    out = []
    for i in range(n):
        acc, norm = 0.0, 0.0
        for d in range(-radius, radius + 1):
            if 0 <= i + d < n:
                k = radius + 1 - abs(d)
                acc += k * weights[i + d]
                norm += k
        out.append(0.5 * weights[i] + 0.5 * acc / norm)
    return out


def cdf_from_weights(weights):
    """Counts or weights -> CDF with a floor of MIN_STEP per symbol."""
    n = len(weights)
    total = float(sum(weights))
    if total <= 0:
        weights = [1.0] * n
        total = float(n)
    room = CDF_TOTAL - MIN_STEP * n
    cdf = [0]
    acc = 0.0
    for w in weights:
        acc += w
        cdf.append(int(round(acc / total * room)))
    return [c + MIN_STEP * i for i, c in enumerate(cdf)]


def bits_q(cdf, qbits):
    return [int(round(-math.log2((cdf[i + 1] - cdf[i]) / CDF_TOTAL) * (1 << qbits))) for i in range(len(cdf) - 1)]


def laplace(n, centre, scale):
    return [math.exp(-abs(i - centre) / scale) for i in range(n)]


def poisson(n, mu):
    return [math.exp(-mu) * mu ** k / math.factorial(k) for k in range(n)]


# ---------------- provisional model ----------------

def provisional_nlsf(order, stage_sizes, seed, voiced):
    rnd = random.Random(seed)
    stages = []
    for s, size in enumerate(stage_sizes):
        vecs = []
        for i in range(size):
            if s == 0:
                # spread around evenly spaced frequencies, sorted
                v = sorted(min(32000, max(500, int((k + 1) * 32768 / (order + 1) + rnd.gauss(0, 1400))))
                           for k in range(order))
                v = [x - int((k + 1) * 32768 / (order + 1)) for k, x in enumerate(v)]
            else:
                sigma = 900.0 / (1.6 ** s)
                v = [int(rnd.gauss(0, sigma)) for _ in range(order)]
            vecs.append(v)
        if s == 0:
            vecs[0] = [0] * order
        stages.append({'vectors': vecs, 'counts': [1] * size})
    base = [int((k + 1) * 32768 / (order + 1)) for k in range(order)]
    # stage 0 vectors are absolute NLSFs
    for v in stages[0]['vectors']:
        for k in range(order):
            v[k] += base[k]
    if order == 10:
        ndelta = [250] + [200] * (order - 1) + [400]
    else:
        ndelta = [120] + [110] * (order - 1) + [300]
    return {'stages': stages, 'ndelta_min_Q15': ndelta}


def stage2_contours():
    return [[0, 0, 0, 0], [1, 0, 0, -1], [-1, 0, 0, 1], [-1, -1, 1, 1], [1, 1, -1, -1],
            [-2, -1, 1, 2], [2, 1, -1, -2], [0, 0, 1, 1], [0, 0, -1, -1], [-1, -1, 0, 0], [1, 1, 0, 0]]


def stage3_contours():
    cands = []
    for s in range(-6, 7):
        for c in range(-2, 3):
            v = tuple(int(round(s * (k - 1.5) / 1.5 + c * ((k - 1.5) ** 2 - 1.25) / 1.0)) for k in range(4))
            if v not in cands:
                cands.append(v)
    cands.sort(key=lambda v: (sum(abs(x) for x in v), max(abs(x) for x in v), v))
    chosen = cands[:34]
    # flattest in the middle (index 17), alternating outwards
    order = [17]
    for d in range(1, 18):
        if 17 - d >= 0:
            order.append(17 - d)
        if 17 + d < 34:
            order.append(17 + d)
    table = [None] * 34
    for rank, pos in enumerate(order):
        table[pos] = list(chosen[rank])
    return table


def provisional_ltp(sizes, seed):
    rnd = random.Random(seed)
    books = []
    for b, size in enumerate(sizes):
        lo, hi = [(0.05, 0.45), (0.25, 0.85), (0.4, 1.1)][b]
        vecs = []
        for i in range(size):
            g = lo + (hi - lo) * (i + 0.5) / size
            spread = rnd.uniform(-0.15, 0.15)
            shape = [0.0, 0.1 + spread, 0.8, 0.1 - spread, 0.0]
            vecs.append([int(round(g * w * 16384)) for w in shape])
        books.append({'vectors': vecs, 'counts': [1] * size})
    return books


def provisional_model():
    m = {}
    m['gain'] = [laplace(64, 32, 12), laplace(64, 20, 12)]
    m['delta_gain'] = laplace(45, 4, 3)
    m['type_offset'] = [1, 1, 1, 1]
    m['type_offset_joint'] = [[1, 1, 1, 1] for _ in range(4)]
    m['interp'] = [1, 1, 1, 1, 4]
    m['pitch_lag_NB'] = [1] * 129
    m['pitch_lag_MB'] = [1] * 193
    m['pitch_lag_WB'] = [1] * 257
    m['pitch_lag_SWB'] = [1] * 385
    m['contour_NB'] = laplace(11, 0, 4)
    m['contour'] = laplace(34, 17, 6)
    m['CB_lags_stage2'] = stage2_contours()
    m['CB_lags_stage3'] = stage3_contours()
    m['LTP_per_index'] = [1, 1, 1]
    m['LTP'] = provisional_ltp([8, 16, 32], 17)
    m['LTPscale'] = [2, 1, 1]
    m['vadflag'] = [1, 2]
    m['terminator'] = [8, 4, 6, 1]
    mus = [0.4, 0.9, 1.5, 2.4, 3.4, 5.0, 7.0, 9.5, 13.0]
    m['pulses_per_block'] = [poisson(19, mu) + [0.02] for mu in mus] + [[1.0] * 19 + [0.3]]
    m['rate_levels'] = [[1] * 9, [1] * 9]
    m['lsb'] = [1, 1]
    m['sign'] = [[1, 1] for _ in range(36)]
    m['NLSF_CB0_10'] = provisional_nlsf(10, [64, 16, 8, 8, 8, 8], 1, True)
    m['NLSF_CB1_10'] = provisional_nlsf(10, [64, 16, 8, 8, 8, 8], 2, False)
    m['NLSF_CB0_16'] = provisional_nlsf(16, [64, 16, 8, 8, 8, 8, 8, 8], 3, True)
    m['NLSF_CB1_16'] = provisional_nlsf(16, [64, 16, 8, 8, 8, 8, 8, 8], 4, False)
    m['LTPScales_table_Q14'] = [15565, 12288, 8192]
    m['LTPScaleThresholds_Q15'] = [31000, 29000, 27000, 25000, 23000, 21000, 19000, 17000, 15000, 13000, 11000]
    m['LTP_gain_middle_avg_RD_Q14'] = 12304
    return m


# ---------------- C++ output ----------------

def arr(ctype, name, dims, flat, per_line=12):
    lines = ['const %s %s%s = {' % (ctype, name, ''.join('[%s]' % d for d in dims))]
    for i in range(0, len(flat), per_line):
        lines.append('    ' + ', '.join(str(v) for v in flat[i:i + per_line]) + ',')
    lines.append('};')
    return '\n'.join(lines)


def pitch_contour_tables(m):
    """The pitch contours and the slices of them each complexity searches.
    They follow from the codec's design alone, not from training."""
    o = []
    s2 = m['CB_lags_stage2']
    o.append(arr('std::int16_t', 'SBL_CB_lags_stage2', [4, 11], [s2[j][k] for k in range(4) for j in range(11)], 11))
    s3 = m['CB_lags_stage3']
    o.append(arr('std::int16_t', 'SBL_CB_lags_stage3', [4, 34], [s3[j][k] for k in range(4) for j in range(34)], 17))
    offsets, sizes = [9, 5, 0], [16, 24, 34]
    ranges = []
    for c in range(3):
        for k in range(4):
            vals = [s3[j][k] for j in range(offsets[c], offsets[c] + sizes[c])]
            # Each contour reads STAGE3_LAG_SPAN lags from its offset on (the
            # lags around the coarse estimate), so the range reaches that far
            # past the largest offset.
            ranges += [min(vals), max(vals) + STAGE3_LAG_SPAN - 1]
    o.append(arr('std::int16_t', 'SBL_Lag_range_stage3', [3, 4, 2], ranges, 8))
    o.append(arr('std::int16_t', 'SBL_cbk_offsets_stage3', [3], offsets))
    o.append(arr('std::int16_t', 'SBL_cbk_sizes_stage3', [3], sizes))
    return o


def emit(m, version):
    o = []
    cdfs = {}

    def cdf(name, weights, offset_name=None):
        c = cdf_from_weights(weights)
        o.append(arr('std::uint16_t', name, [len(c)], c))
        if offset_name:
            o.append('const int %s = %d;' % (offset_name, len(weights) // 2))
        cdfs[name] = c
        return c

    g0 = cdf_from_weights(m['gain'][0])
    g1 = cdf_from_weights(m['gain'][1])
    o.append(arr('std::uint16_t', 'SBL_gain_CDF', [2, 65], g0 + g1))
    o.append('const int SBL_gain_CDF_offset = 32;')
    cdf('SBL_delta_gain_CDF', m['delta_gain'], 'SBL_delta_gain_CDF_offset')
    cdf('SBL_type_offset_CDF', m['type_offset'], 'SBL_type_offset_CDF_offset')
    joint = []
    for w in m['type_offset_joint']:
        joint += cdf_from_weights(w)
    o.append(arr('std::uint16_t', 'SBL_type_offset_joint_CDF', [4, 5], joint))
    cdf('SBL_NLSF_interpolation_factor_CDF', m['interp'], 'SBL_NLSF_interpolation_factor_offset')
    for tag in ('NB', 'MB', 'WB', 'SWB'):
        cdf('SBL_pitch_lag_%s_CDF' % tag, smooth(m['pitch_lag_' + tag], 3), 'SBL_pitch_lag_%s_CDF_offset' % tag)
    cdf('SBL_pitch_contour_NB_CDF', m['contour_NB'], 'SBL_pitch_contour_NB_CDF_offset')
    cdf('SBL_pitch_contour_CDF', m['contour'], 'SBL_pitch_contour_CDF_offset')
    o += pitch_contour_tables(m)

    cdf('SBL_LTP_per_index_CDF', m['LTP_per_index'], 'SBL_LTP_per_index_CDF_offset')
    ptr_cdf, ptr_bits, ptr_vq, vq_sizes = [], [], [], []
    for b, book in enumerate(m['LTP']):
        n = len(book['vectors'])
        c = cdf_from_weights(book['counts'])
        o.append(arr('std::uint16_t', 'LTP_gain_CDF_%d' % b, [n + 1], c))
        o.append(arr('std::int16_t', 'LTP_gain_BITS_Q6_%d' % b, [n], bits_q(c, 6)))
        o.append(arr('std::int16_t', 'LTP_vq_%d_Q14' % b, [n * 5], [int(round(x)) for v in book['vectors'] for x in v], 10))
        ptr_cdf.append('LTP_gain_CDF_%d' % b)
        ptr_bits.append('LTP_gain_BITS_Q6_%d' % b)
        ptr_vq.append('LTP_vq_%d_Q14' % b)
        vq_sizes.append(n)
    o.append('const int SBL_LTP_vq_sizes[3] = {%s};' % ', '.join(map(str, vq_sizes)))
    o.append('const std::uint16_t* const SBL_LTP_gain_CDF_ptrs[3] = {%s};' % ', '.join(ptr_cdf))
    o.append('const int SBL_LTP_gain_CDF_offsets[3] = {%s};' % ', '.join(str(n // 2) for n in vq_sizes))
    o.append('const std::int16_t* const SBL_LTP_gain_BITS_Q6_ptrs[3] = {%s};' % ', '.join(ptr_bits))
    o.append('const std::int16_t* const SBL_LTP_vq_ptrs_Q14[3] = {%s};' % ', '.join(ptr_vq))
    o.append('const std::int32_t SBL_LTP_gain_middle_avg_RD_Q14 = %d;' % m['LTP_gain_middle_avg_RD_Q14'])
    cdf('SBL_LTPscale_CDF', m['LTPscale'], 'SBL_LTPscale_offset')
    o.append(arr('std::int16_t', 'SBL_LTPScales_table_Q14', [3], m['LTPScales_table_Q14']))
    o.append(arr('std::int16_t', 'LTPScaleThresholds_Q15', [11], m['LTPScaleThresholds_Q15']))

    cdf('SBL_vadflag_CDF', m['vadflag'], 'SBL_vadflag_offset')
    cdf('SBL_FrameTermination_CDF', m['terminator'], 'SBL_FrameTermination_offset')

    rl = [cdf_from_weights(w) for w in m['rate_levels']]
    o.append(arr('std::uint16_t', 'SBL_rate_levels_CDF', [2, 10], rl[0] + rl[1], 10))
    o.append('const int SBL_rate_levels_CDF_offset = 4;')
    o.append(arr('std::int16_t', 'SBL_rate_levels_BITS_Q6', [2, 9], bits_q(rl[0], 6) + bits_q(rl[1], 6), 9))
    ppb = [cdf_from_weights(w) for w in m['pulses_per_block']]
    o.append(arr('std::uint16_t', 'SBL_pulses_per_block_CDF', [10, 21], [x for c in ppb for x in c], 21))
    o.append('const int SBL_pulses_per_block_CDF_offset = 6;')
    o.append(arr('std::int16_t', 'SBL_pulses_per_block_BITS_Q6', [9, 20], [x for c in ppb[:9] for x in bits_q(c, 6)], 20))
    cdf('SBL_lsb_CDF', m['lsb'])
    sign = [cdf_from_weights(w)[1] for w in m['sign']]
    o.append(arr('std::uint16_t', 'SBL_sign_CDF', [36], sign, 9))

    for name in ('NLSF_CB0_10', 'NLSF_CB1_10', 'NLSF_CB0_16', 'NLSF_CB1_16'):
        cb = m[name]
        order = len(cb['ndelta_min_Q15']) - 1
        stage_names = []
        for s, st in enumerate(cb['stages']):
            n = len(st['vectors'])
            c = cdf_from_weights(st['counts'])
            rates = bits_q(c, 5)
            o.append(arr('std::int16_t', '%s_Q15_%d' % (name, s), [n * order], [int(round(x)) for v in st['vectors'] for x in v], order))
            o.append(arr('std::int16_t', '%s_rates_Q5_%d' % (name, s), [n], rates))
            o.append(arr('std::uint16_t', '%s_CDF_%d' % (name, s), [n + 1], c))
            stage_names.append((n, s))
        o.append('const SBL_NLSF_CBS %s_stages[%d] = {%s};' % (
            name, len(stage_names), ', '.join('{%d, %s_Q15_%d, %s_rates_Q5_%d}' % (n, name, s, name, s) for n, s in stage_names)))
        o.append('const std::uint16_t* const %s_StartPtr[%d] = {%s};' % (
            name, len(stage_names), ', '.join('%s_CDF_%d' % (name, s) for n, s in stage_names)))
        o.append('const int %s_MiddleIx[%d] = {%s};' % (name, len(stage_names), ', '.join(str(n // 2) for n, s in stage_names)))
        o.append(arr('std::int32_t', '%s_NDeltaMin_Q15' % name, [order + 1], cb['ndelta_min_Q15']))
        o.append('const SBL_NLSF_CB_struct SBL_%s = {%d, %s_stages, %s_NDeltaMin_Q15, %s_StartPtr, %s_MiddleIx};' % (
            name, len(stage_names), name, name, name, name))

    return with_head('\n'.join(o), version)


LOCAL_TABLES_NOTE = '// Tables not declared in the header are const and so stay local to this file.'


def with_head(body, version):
    digest = hashlib.sha256(body.encode()).hexdigest()[:16]
    head = ['// Generated by tools/sable/emit_tables.py; do not edit by hand.',
            '// Table set %s, values hash %s.' % (version, digest),
            '#include "sable_tables.h"', '',
            'const char* const SBL_trained_tables_version = "%s %s";' % (version, digest), '',
            LOCAL_TABLES_NOTE]
    return '\n'.join(head) + '\n' + body + '\n'


def refresh(path):
    """The generated file at path with the tables that do not come from
    training written anew: what a full run from the same model gives, for
    when the model is no longer at hand."""
    with open(path) as f:
        text = f.read()
    version = re.search(r'^// Table set (\S+), values hash', text, re.M).group(1)
    body = text.split(LOCAL_TABLES_NOTE + '\n', 1)[1].rstrip('\n')
    for table in pitch_contour_tables(provisional_model()):
        name = re.match(r'const [\w:]+ (\w+)\[', table).group(1)
        pattern = re.compile(r'^const [\w:]+ %s\[.*?^\};$' % name, re.M | re.S)
        body, n = pattern.subn(lambda _: table, body)
        if n != 1:
            raise SystemExit('%s: %d tables named %s' % (path, n, name))
    return with_head(body, version)


def emit_shell(counts, version):
    """The shell coder's split models from counts: per tree level and parent
    sum p, the CDF of the first child's sum 0..p."""
    offsets = [0]
    for p in range(1, 19):
        offsets.append(offsets[-1] + p + 1)
    o = ['// Generated by tools/sable/emit_tables.py from split counts; do not edit by hand.',
         '// Table set %s.' % version,
         '#include "codecs/sable/shell_coder_tables.h"', '',
         arr('uint16_t', 'SBL_shell_code_table_offsets', ['SBL_SHELL_CODE_MAX_SUM + 1'], offsets, 19)]
    for t in range(4):
        flat = []
        for p in range(19):
            flat += cdf_from_weights(counts[t][p]) if p > 0 else [0, CDF_TOTAL]
        o.append(arr('uint16_t', 'SBL_shell_code_table%d' % t, ['SBL_SHELL_CODE_TABLE_SIZE'], flat, 16))
    return '\n'.join(o) + '\n'


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--model')
    ap.add_argument('--version', default='provisional-0')
    ap.add_argument('--shell-out', help='also write the shell coder tables here (needs --model)')
    ap.add_argument('--refresh', metavar='FILE',
                    help='write FILE (a generated table file) with its untrained tables made anew')
    args = ap.parse_args()
    if args.refresh:
        print(refresh(args.refresh), end='')
        return
    m = provisional_model()
    if args.model:
        with open(args.model) as f:
            m.update(json.load(f))
    print(emit(m, args.version), end='')
    if args.shell_out and 'shell' in m:
        with open(args.shell_out, 'w') as f:
            f.write(emit_shell(m['shell'], args.version))


if __name__ == '__main__':
    main()
