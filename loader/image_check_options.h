#pragma once

// How the whole-image check takes an image. By default it refuses whatever the device would not hold as
// the image says; each option lets through one kind of image that a user may rely on, loaded as it stands.
struct CImageCheckOptions {
    // Data above FFFF go to the low 16 bits of their address, the only ones a load packet carries (as older
    // updaters loaded them), instead of being refused. Data that would still run past FFFF are refused.
    bool truncateAddresses = false;
    // S-records whose checksum does not match their bytes are loaded as they stand instead of being
    // refused as a damaged file.
    bool ignoreChecksums = false;
};
