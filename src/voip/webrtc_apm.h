// The C functions of webrtc-audio-processing 0.3 that the echo chain calls.
// The library exports them without installing their headers, so they are
// declared here as that version defines them. Its build has no fixed-point
// noise suppressor (WebRtcNsx_*); the floating-point one stands in for it.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

struct AecmConfig {
    std::int16_t cngMode;   // 0 off, 1 on
    std::int16_t echoMode;  // 0 to 4, most aggressive last
};
void* WebRtcAecm_Create();
void WebRtcAecm_Free(void* aecmInst);
std::int32_t WebRtcAecm_Init(void* aecmInst, std::int32_t sampFreq);
std::int32_t WebRtcAecm_set_config(void* aecmInst, AecmConfig config);
std::int32_t WebRtcAecm_BufferFarend(void* aecmInst, const std::int16_t* farend, std::size_t nrOfSamples);
std::int32_t WebRtcAecm_Process(void* aecmInst, const std::int16_t* nearendNoisy, const std::int16_t* nearendClean,
                                std::int16_t* out, std::size_t nrOfSamples, std::int16_t msInSndCardBuf);

struct NsHandleT;
NsHandleT* WebRtcNs_Create();
void WebRtcNs_Free(NsHandleT* nsInst);
int WebRtcNs_Init(NsHandleT* nsInst, std::uint32_t fs);
int WebRtcNs_set_policy(NsHandleT* nsInst, int mode);
void WebRtcNs_Analyze(NsHandleT* nsInst, const float* spframe);
void WebRtcNs_Process(NsHandleT* nsInst, const float* const* spframe, std::size_t numBands, float* const* outframe);

void* WebRtcAgc_Create();
void WebRtcAgc_Free(void* agcInst);
int WebRtcAgc_Init(void* agcInst, std::int32_t minLevel, std::int32_t maxLevel, std::int16_t agcMode,
                   std::uint32_t fs);
int WebRtcAgc_AddMic(void* agcInst, std::int16_t* const* inMic, std::size_t numBands, std::size_t samples);
int WebRtcAgc_Process(void* agcInst, const std::int16_t* const* inNear, std::size_t numBands, std::size_t samples,
                      std::int16_t* const* out, std::int32_t inMicLevel, std::int32_t* outMicLevel, std::int16_t echo,
                      std::uint8_t* saturationWarning);
}
