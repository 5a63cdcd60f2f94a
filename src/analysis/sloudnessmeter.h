#pragma once

#include <memory>


// Integrated loudness, loudness range, sample and true peak of a stream, after
// ITU-R BS.1770 / EBU R128. Fed planar blocks; its memory does not grow with
// the length of the stream. A mono stream is measured as one channel.
class SLoudnessMeter
{
public:
    struct stResult
    {
        bool valid = false;
        double integratedLufs = 0.0; // -inf for digital silence
        double rangeLu = 0.0;
        double samplePeakDb = 0.0;   // dBFS
        double truePeakDb = 0.0;     // dBTP
    };

    SLoudnessMeter(int channels, double sampleRate);
    ~SLoudnessMeter();
    SLoudnessMeter(const SLoudnessMeter&) = delete;
    SLoudnessMeter& operator=(const SLoudnessMeter&) = delete;

    void feed(const float* const* planes, int frames);
    stResult finish();

private:
    struct stState;
    std::unique_ptr<stState> m_state;
    int m_channels = 0;
    std::unique_ptr<float[]> m_interleaved;
};
