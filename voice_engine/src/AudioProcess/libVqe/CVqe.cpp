/*
 * Cleans microphone blocks with the SpeexDSP preprocessor and silences those that stay quiet
 * afterwards. Both working Process overloads check the block, record its format, bring the
 * preprocessor in line with that format and then filter the block in place, through a mono mix if
 * it is stereo. The verdict on the last processed block is kept in the active flag.
 */
#include "AudioProcess/libVqe/CVqe.h"

#include <speex/speex_preprocess.h>

#include <algorithm>
#include <new>

namespace audiodsp {
namespace {

bool isTenMsRate(int rate) {
    return rate == 8000 || rate == 16000 || rate == 32000 || rate == 48000;
}

}  // namespace

void CVqe::Destroy::operator()(SpeexPreprocessState_* state) const {
    speex_preprocess_state_destroy(state);
}

int CVqe::SetOption(int key, int value) {
    if (key != kOptionSuppression) {
        return -2;
    }
    m_option = value;
    return value == 0 || value == 1 ? 0 : -2;
}

void CVqe::recordFormat(int rate, int channels, int samples) {
    if (rate != m_sampRate || channels != m_numOfChans || samples != m_blockLength) {
        m_sampRate = rate;
        m_numOfChans = channels;
        m_blockLength = samples;
        // Stays set until a rebuild succeeds, so a block that follows a failed one tries again
        // even with the same format.
        m_rebuild = true;
    }
}

bool CVqe::rebuild() {
    if (!m_rebuild) {
        return m_preprocess != nullptr;
    }
    m_preprocess.reset();
    m_initialised = false;
    // The block length counts all channels but the preprocessor sees mono: 960 stereo samples make
    // a frame of 480.
    const int frameSize = m_numOfChans == 2 ? m_blockLength / 2 : m_blockLength;
    m_preprocess.reset(speex_preprocess_state_init(frameSize, m_sampRate));
    if (m_preprocess == nullptr) {
        return false;
    }
    try {
        m_mix.assign(m_numOfChans == 2 ? static_cast<std::size_t>(frameSize) : 0U, 0);
    } catch (const std::bad_alloc&) {
        m_preprocess.reset();
        return false;
    }
    m_initialised = true;
    m_rebuild = false;
    return true;
}

bool CVqe::runBlock(std::int16_t* block, int samples) {
    // Sent with each block, so a changed option takes effect on the next one without a rebuild
    // that would lose the learned noise estimate. Any option other than 1 gets the normal level.
    spx_int32_t suppression = m_option == 1 ? kStrongSuppressionDb : kNormalSuppressionDb;
    speex_preprocess_ctl(m_preprocess.get(), SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &suppression);
    speex_preprocess_run(m_preprocess.get(), block);
    double energy = 0.0;
    for (int i = 0; i < samples; ++i) {
        energy += static_cast<double>(block[i]) * block[i];
    }
    // Comparing the sum of squares with the squared floor times the length avoids a root and a
    // division: for 480 samples the limit is 32 * 32 * 480 = 491520.
    const double floor = static_cast<double>(kQuietFloorRms) * kQuietFloorRms * samples;
    if (energy < floor) {
        std::fill(block, block + samples, std::int16_t{0});
        return false;
    }
    return true;
}

void CVqe::processStored(std::int16_t* data) {
    if (m_numOfChans == 1) {
        m_active = runBlock(data, m_blockLength);
        return;
    }
    const int frames = m_blockLength / 2;
    for (int i = 0; i < frames; ++i) {
        // The sum is formed as int, so two samples of 32767 add to 65534 and halve to 32767
        // without overflow.
        m_mix[static_cast<std::size_t>(i)] = static_cast<std::int16_t>((data[2 * i] + data[2 * i + 1]) / 2);
    }
    m_active = runBlock(m_mix.data(), frames);
    for (int i = 0; i < frames; ++i) {
        data[2 * i] = m_mix[static_cast<std::size_t>(i)];
        data[2 * i + 1] = m_mix[static_cast<std::size_t>(i)];
    }
}

int CVqe::Process(std::int16_t* data, int rate, int channels, int samples) {
    if (!m_enabled) {
        return 0;
    }
    if (data == nullptr) {
        return -1;
    }
    // At 48000 Hz a 10-ms frame is 480 samples per channel, so stereo blocks of 960 or 1920 pass
    // and 1000 does not.
    if ((channels != 1 && channels != 2) || samples <= 0 || !isTenMsRate(rate) || samples % channels != 0 ||
        (samples / channels) % (rate / 100) != 0) {
        return -2;
    }
    recordFormat(rate, channels, samples);
    if (!rebuild()) {
        return -2;
    }
    processStored(data);
    return 0;
}

int CVqe::Process(const std::int16_t* in, int rate, int channels, int samples, std::int16_t* out,
                  int* count) {
    // When disabled, nothing is copied: out and the count stay as the caller left them, despite
    // the 0 returned.
    if (!m_enabled) {
        return 0;
    }
    if (in == nullptr || out == nullptr || count == nullptr) {
        return -1;
    }
    // Only evenness is asked for here, so 882 samples at 44100 Hz pass, while a mono 10-ms block
    // of 441 is refused.
    if ((channels != 1 && channels != 2) || samples <= 0 || *count < samples ||
        !(isTenMsRate(rate) || rate == 44100) || samples % 2 != 0) {
        return -2;
    }
    recordFormat(rate, channels, samples);
    *count = samples;
    if (!rebuild()) {
        return -2;
    }
    std::copy_n(in, samples, out);
    processStored(out);
    return 0;
}

}  // namespace audiodsp
