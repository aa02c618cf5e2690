#pragma once
// The root of every object whose methods scripts may call (modules and components): the typed invokers of
// export tables reach their member functions through it, checking the object's type at each call.

class VLObject {
public:
    virtual ~VLObject() = default;
};
