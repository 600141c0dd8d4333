// The class a host gets from a plug-in with an editor: the effect with its
// editor made on construction (the editor attaches itself) and every
// parameter change forwarded, so an open editor follows host automation. An
// editor without its background makes the entry point refuse the load.
#pragma once

#include <cstdint>
#include <new>

#include "audioeffect.h"

template <class Effect, class Editor>
class EditEffect : public Effect {
public:
    explicit EditEffect(audioMasterCallback audioMaster) : Effect(audioMaster)
    {
        const Editor* created = new (std::nothrow) Editor(this);
        if (!created || !created->hasBackground())
            this->editorCreationFailed = true;
    }

    void setParameter(int32_t index, float value) override
    {
        Effect::setParameter(index, value);
        if (this->editor)
            this->editor->setParameter(index, value);
    }
};

// The plug-in's createEffectInstance: without memory the plug-in refuses to load.
template <class Created>
AudioEffect* createEditEffect(audioMasterCallback audioMaster)
{
    try {
        return new Created(audioMaster);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
