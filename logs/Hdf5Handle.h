#pragma once

#include <hdf5.h>

#include <utility>

// Closes an HDF5 object when it goes.
class Hdf5Handle
{
public:
    Hdf5Handle(hid_t id, herr_t (*close)(hid_t))
        : m_id(id)
        , m_close(close)
    {
    }
    ~Hdf5Handle()
    {
        if (m_id >= 0)
            m_close(m_id);
    }
    Hdf5Handle(const Hdf5Handle &) = delete;
    Hdf5Handle &operator=(const Hdf5Handle &) = delete;
    bool valid() const { return m_id >= 0; }
    // Hands the object over to the caller, who closes it.
    hid_t release() { return std::exchange(m_id, H5I_INVALID_HID); }
    operator hid_t() const { return m_id; }

private:
    hid_t m_id;
    herr_t (*m_close)(hid_t);
};
