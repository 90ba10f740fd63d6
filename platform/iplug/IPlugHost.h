#pragma once

// Identifying the host application from its name.

namespace iplug {

// In the order they are searched for; the first text found in the name wins.
enum EHost {
    kHostUninit = -2,
    kHostUnknown = -1,
    kHostReaper = 0,
    kHostProTools,
    kHostCubase,
    kHostNuendo,
    kHostSonar,
    kHostVegas,
    kHostFL,
    kHostSamplitude,
    kHostAbletonLive,
    kHostTracktion,
    kHostNTracks,
    kHostMelodyneStudio,
    kHostVSTScanner,
    kHostAULab,
    kHostForte,
    kHostChainer,
    kHostAudition,
    kHostOrion,
    kHostBias,
    kHostSAWStudio,
    kHostLogic,
    kHostGarageBand,
    kHostDigitalPerformer,
    kHostAudioMulch,
    kHostStudioOne,
    kHostVST3TestHost,
    kHostArdour,
    kHostRenoise,
    kHostOpenMPT,
    kHostWaveLabElements,
    kHostWaveLab,
    kHostTwistedWave,
    kHostBitwig,
    kHostReason,
    kHostGoldWave5x,
    kHostWaveform,
    kHostAudacity,
    kHostAcoustica,
    kHostPluginDoctor,
    kHostiZotopeRX,
    kHostSAVIHost,
    kHostBlueCat,
    kHostMixbus32C,
    kHostStandalone,
    kHostWWW,
    kNumHosts
};

// Lower-cases the name and returns the first listed text it contains; kHostUnknown if none.
EHost LookUpHost(const char* hostName);

// The text that identifies a host, or "" for kHostUnknown and kHostUninit.
const char* GetHostSearchText(EHost host);

} // namespace iplug
