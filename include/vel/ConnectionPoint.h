// How a client connects a sink to an object's events.
//
// Every method may be called on any thread, also by a sink, and what it gives out is the caller's to release. A store
// calls its sinks on a thread of its own, one call at a time.
#pragma once

#include <vel/Com.h>

inline constexpr HRESULT CONNECT_E_NOCONNECTION = HRESULT(0x80040200);
inline constexpr HRESULT CONNECT_E_CANNOTCONNECT = HRESULT(0x80040202);

struct IConnectionPoint;

struct CONNECTDATA {
    IUnknown* pUnk;  // The caller of Next releases it.
    DWORD dwCookie;
};

// Both enumerators work like IEnumVARIANT, on what there was when they were made.
struct IEnumConnections : IUnknown {
    static constexpr IID Iid{0xB196B287, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
    virtual HRESULT Next(ULONG count, CONNECTDATA* connections, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumConnections** copy) = 0;
};

struct IEnumConnectionPoints : IUnknown {
    static constexpr IID Iid{0xB196B285, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
    virtual HRESULT Next(ULONG count, IConnectionPoint** points, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumConnectionPoints** copy) = 0;
};

struct IConnectionPointContainer : IUnknown {
    static constexpr IID Iid{0xB196B284, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
    virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) = 0;
    // CONNECT_E_NOCONNECTION when the object has no such outgoing interface.
    virtual HRESULT FindConnectionPoint(const IID& outgoing, IConnectionPoint** point) = 0;
};

// A reference to a connection point keeps its container alive.
struct IConnectionPoint : IUnknown {
    static constexpr IID Iid{0xB196B286, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
    virtual HRESULT GetConnectionInterface(IID* outgoing) = 0;
    virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) = 0;
    // Keeps a reference to the sink until Unadvise. CONNECT_E_CANNOTCONNECT when it lacks the outgoing interface.
    virtual HRESULT Advise(IUnknown* sink, DWORD* cookie) = 0;
    // Waits for a call of the sink that is running on another thread. CONNECT_E_NOCONNECTION for an unknown cookie.
    virtual HRESULT Unadvise(DWORD cookie) = 0;
    virtual HRESULT EnumConnections(IEnumConnections** connections) = 0;
};
