// splinterix-gpu-counts: builds one Vulkan graphics pipeline from a vertex and a fragment stage in
// SPIR-V and prints what the driver's compiler says about each stage: its statistics
// (VK_KHR_pipeline_executable_properties) and counts taken from its machine code. Meant for
// Mesa's RADV on its null device (RADV_FORCE_FAMILY=navi21 and so on), which compiles for a chip
// that the machine does not have; any driver with the extension works.
// Usage: splinterix-gpu-counts VERT.spv FRAG.spv [--dump FOLDER]
//   prints "stage<TAB>key<TAB>value" lines; with --dump writes each stage's internal
//   representations to FOLDER/<stage>.<name>.txt. Exits 1 when the pipeline cannot be built or
//   the driver gives no statistics, 2 on a usage error.
#include <vulkan/vulkan.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Returns 1 so that main can report a failed Vulkan call and leave with the documented exit code
// in one step, as in "return fail(name, r)".
int fail(const char* what, VkResult r) {
    std::fprintf(stderr, "splinterix-gpu-counts: %s failed (VkResult %d)\n", what, static_cast<int>(r));
    return 1;
}

// Loads the whole file into memory and copies it into 32-bit words. The content of words counts
// for something only when the result is true, because the last check runs after the vector has
// been filled.
bool readWords(const std::string& path, std::vector<uint32_t>& words) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A SPIR-V header is five words, 20 bytes, and reflect starts reading right after it. A size
    // that is not a multiple of four cannot be a stream of whole words.
    if (bytes.size() < 20 || bytes.size() % 4 != 0) return false;
    words.resize(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), bytes.size());
    // The SPIR-V magic number is compared in the byte order of the host, so a module stored in the
    // opposite order is refused here instead of being misread by reflect.
    return words[0] == 0x07230203u;
}

// What the pipeline layout and the vertex input need from a module: its descriptors and, for a
// vertex stage, its input locations with their component counts.
struct Interface {
    // The map's order matters later: main walks it by ascending set and then binding when it
    // builds the set layouts.
    std::map<std::pair<uint32_t, uint32_t>, VkDescriptorType> descriptors;  // (set, binding)
    // Sorted by location, which is also the order in which main packs the attributes into the
    // buffer.
    std::map<uint32_t, uint32_t> inputs;                                    // location -> components
    // Stays -1 when no entry point has that name, which main's check of the model then refuses.
    int model = -1;  // execution model of the entry point "main": 0 vertex, 4 fragment
};

// Walks the instruction stream once to collect types, decorations and variables by id, then
// resolves the variables in a second loop. Splitting the work this way means that no lookup
// depends on where in the module a decoration or type appears. Returns false on a malformed stream
// or on a descriptor it cannot classify.
bool reflect(const std::vector<uint32_t>& w, Interface& out) {
    enum : uint32_t {
        OpTypeInt = 21,
        OpTypeFloat = 22,
        OpTypeVector = 23,
        OpTypeImage = 25,
        OpTypeSampler = 26,
        OpTypeSampledImage = 27,
        OpTypeStruct = 30,
        OpTypePointer = 32,
        OpVariable = 59,
        OpDecorate = 71,
        OpEntryPoint = 15
    };
    // Decorations and, below, storage classes, numbered as in the SPIR-V specification. A storage
    // class not named here falls through the descriptor tests below, so a bound variable in such a
    // class makes reflect fail.
    enum : uint32_t { DecBuiltIn = 11, DecLocation = 30, DecBinding = 33, DecSet = 34 };
    enum : uint32_t { ScUniformConstant = 0, ScInput = 1, ScUniform = 2 };
    // All of these are keyed by result id. Reading a missing id with [] yields 0, which matches
    // none of the type opcodes tested later.
    std::map<uint32_t, uint32_t> op, vecSize, ptrType, ptrClass, set, binding, location;
    std::map<uint32_t, bool> builtin;
    std::vector<std::pair<uint32_t, uint32_t>> vars;  // (id, pointer type)
    for (size_t i = 5; i < w.size();) {
        // The first word of an instruction holds its length in words, itself included, in the high
        // half and the opcode in the low half. For example 0x00040047 is four words long with
        // opcode 71, OpDecorate.
        const uint32_t count = w[i] >> 16, code = w[i] & 0xffffu;
        // A length of zero would keep the loop on the same word forever, and a length past the end
        // would read outside the vector.
        if (count == 0 || i + count > w.size()) return false;
        // Operands start after the opcode word, so a[0] is the first operand and an instruction of
        // count words has count - 1 of them.
        const uint32_t* a = &w[i + 1];
        switch (code) {
        case OpTypeInt:
        case OpTypeFloat:
            op[a[0]] = code;
            // A scalar input is treated as a vector of one component, so both kinds share the
            // lookup in vecSize.
            vecSize[a[0]] = 1;
            break;
        case OpTypeVector:
            op[a[0]] = code;
            // The operands are result id, component type and component count; the component type
            // is not kept.
            vecSize[a[0]] = a[2];
            break;
        case OpTypeImage:
        case OpTypeSampler:
        case OpTypeSampledImage:
        case OpTypeStruct: op[a[0]] = code; break;
        case OpTypePointer:
            // The operands are result id, storage class and the type pointed to.
            ptrClass[a[0]] = a[1];
            ptrType[a[0]] = a[2];
            break;
        // OpVariable puts its type before its result id, hence the swapped operands.
        case OpVariable: vars.emplace_back(a[1], a[0]); break;
        case OpEntryPoint:
            // Four words are the least that can hold the opcode, the model, the function id and
            // one word of name. The name is a nul-terminated string packed into the words after
            // the id, so it can be compared in place.
            if (count >= 4 && std::strcmp(reinterpret_cast<const char*>(&a[2]), "main") == 0)
                out.model = static_cast<int>(a[0]);
            break;
        case OpDecorate:
            // Two length checks, because BuiltIn is looked at with three words, while location,
            // binding and set carry their number in a fourth.
            if (count < 3) break;
            if (a[1] == DecBuiltIn) builtin[a[0]] = true;
            if (count < 4) break;
            if (a[1] == DecLocation) location[a[0]] = a[2];
            if (a[1] == DecBinding) binding[a[0]] = a[2];
            if (a[1] == DecSet) set[a[0]] = a[2];
            break;
        default: break;
        }
        i += count;
    }
    // A variable's type is always a pointer in SPIR-V, so its storage class and its real type come
    // from the pointer's entries.
    for (const auto& [id, ptr] : vars) {
        const uint32_t sc = ptrClass[ptr], type = ptrType[ptr];
        // Having a binding is what marks a variable as a descriptor; the storage class and the
        // pointed-to type together decide its kind. An array of descriptors has a pointed-to type
        // that the loop above does not record, so it ends in the error branch.
        if (binding.count(id)) {
            VkDescriptorType t;
            if (sc == ScUniform && op[type] == OpTypeStruct)
                t = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
            else if (sc == ScUniformConstant && op[type] == OpTypeSampledImage)
                t = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
            else if (sc == ScUniformConstant && op[type] == OpTypeImage)
                t = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
            else if (sc == ScUniformConstant && op[type] == OpTypeSampler)
                t = VK_DESCRIPTOR_TYPE_SAMPLER;
            else {
                std::fprintf(stderr,
                             "splinterix-gpu-counts: descriptor %u has a kind this tool does not know\n", id);
                return false;
            }
            // A variable without a set decoration lands in set 0, the default value of the map
            // entry.
            out.descriptors[{set[id], binding[id]}] = t;
        } else if (sc == ScInput && location.count(id) && !builtin.count(id)) {
            // A type that is neither scalar nor vector has no recorded size and is taken as four
            // components.
            out.inputs[location[id]] = vecSize.count(type) ? vecSize[type] : 4;
        }
    }
    return true;
}

// Counts taken from a stage's disassembly: every instruction line of the machine code, split into
// vector (v_*), transcendental (the rcp, sqrt, rsq, sin, cos, exp and log of the vector unit),
// scalar (s_*) and texture reads (image_sample* and the texel fetches, image_load*), in total
// and per basic block.
struct Block {
    std::string label;
    // trans is a subset of vector, not a separate class: v_rcp_f32 raises both, so the two must
    // not be added together.
    int vector = 0, trans = 0, samples = 0, scalar = 0;
    std::string branch;  // the block's last branch instruction, if any
};

// Matches by prefix, since rfind with position 0 tests only the start of the string. The encoding
// and type suffixes therefore do not matter: v_sqrt_f32 and v_sqrt_f16 both match "v_sqrt_".
bool isTranscendental(const std::string& m) {
    static const char* const names[] = {"v_rcp_", "v_sqrt_", "v_rsq_", "v_sin_",
                                        "v_cos_", "v_exp_",  "v_log_"};
    for (const char* n : names)
        if (m.rfind(n, 0) == 0) return true;
    return false;
}

// Reads the text line by line and books each instruction on the most recently opened block.
// Instructions outside the three classes, such as exports and buffer loads, are not counted
// anywhere.
std::vector<Block> parseAssembly(const std::string& text) {
    // The first block exists before any label is seen, so blocks.back() is valid from the first
    // line on. It keeps zero counts when the text opens with a label.
    std::vector<Block> blocks(1);
    blocks[0].label = "start";
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        size_t b = line.find_first_not_of(" \t");
        if (b == std::string::npos) continue;
        std::string t = line.substr(b);
        // A label line starts with BB, contains a colon and has no space, so "BB3:" opens a block
        // named BB3.
        if (t.rfind("BB", 0) == 0 && t.find(':') != std::string::npos && t.find(' ') == std::string::npos) {
            blocks.push_back(Block{});
            blocks.back().label = t.substr(0, t.find(':'));
            continue;
        }
        // The mnemonic is the text up to the first blank. For a line without operands, such as
        // s_endpgm, the search gives npos and substr takes the whole line.
        std::string m = t.substr(0, t.find_first_of(" \t"));
        Block& blk = blocks.back();
        if (m.rfind("v_", 0) == 0) {
            blk.vector++;
            if (isTranscendental(m)) blk.trans++;
        } else if (m.rfind("image_sample", 0) == 0 || m.rfind("image_load", 0) == 0) {
            blk.samples++;
        } else if (m.rfind("s_", 0) == 0) {
            blk.scalar++;
            // Branches are counted as scalar too. The full line is kept so that the target label
            // shows in the output, and a later branch in the same block replaces an earlier one.
            if (m.rfind("s_branch", 0) == 0 || m.rfind("s_cbranch", 0) == 0) blk.branch = t;
        }
    }
    return blocks;
}

// The flags are a mask, so bits are tested instead of comparing for equality. An executable that
// covers both stages is reported as vertex, since that bit is tested first.
std::string stageName(VkShaderStageFlags s) {
    if (s & VK_SHADER_STAGE_VERTEX_BIT) return "vertex";
    if (s & VK_SHADER_STAGE_FRAGMENT_BIT) return "fragment";
    return "other";
}

// The value is a union and format says which member is valid, so no other member may be read. A
// format outside the four known ones prints as "?".
std::string statValue(const VkPipelineExecutableStatisticKHR& s) {
    char buf[64];
    switch (s.format) {
    case VK_PIPELINE_EXECUTABLE_STATISTIC_FORMAT_BOOL32_KHR: return s.value.b32 ? "true" : "false";
    case VK_PIPELINE_EXECUTABLE_STATISTIC_FORMAT_INT64_KHR:
        std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(s.value.i64));
        return buf;
    case VK_PIPELINE_EXECUTABLE_STATISTIC_FORMAT_UINT64_KHR:
        std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(s.value.u64));
        return buf;
    // Prints six significant digits, so 0.12345678 appears as 0.123457.
    case VK_PIPELINE_EXECUTABLE_STATISTIC_FORMAT_FLOAT64_KHR:
        std::snprintf(buf, sizeof buf, "%g", s.value.f64);
        return buf;
    default: return "?";
    }
}

// Makes a representation's name usable as part of a file name: everything but letters and digits
// becomes a dash, so "Final (v1)" gives "Final--v1-" and a slash cannot act as a path separator.
std::string safeName(const char* n) {
    std::string s;
    // The cast is needed because isalnum is undefined for negative values, which a plain char can
    // hold for bytes above 127.
    for (const char* c = n; *c; ++c) s += (std::isalnum(static_cast<unsigned char>(*c)) ? *c : '-');
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    std::string dump;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        // The option may stand anywhere among the arguments. Without a folder after it, it is
        // taken as a file name, so two modules followed by a bare --dump give three files and the
        // usage error.
        if (std::strcmp(argv[i], "--dump") == 0 && i + 1 < argc)
            dump = argv[++i];
        else
            files.emplace_back(argv[i]);
    }
    if (files.size() != 2) {
        std::fprintf(stderr, "usage: splinterix-gpu-counts VERT.spv FRAG.spv [--dump FOLDER]\n");
        return 2;
    }
    // In both arrays index 0 is the vertex stage and index 1 the fragment stage, the order of the
    // files on the command line.
    std::vector<uint32_t> code[2];
    Interface iface[2];
    for (int s = 0; s < 2; ++s) {
        if (!readWords(files[s], code[s])) {
            std::fprintf(stderr, "splinterix-gpu-counts: %s is not a SPIR-V module\n", files[s].c_str());
            return 1;
        }
        if (!reflect(code[s], iface[s])) {
            std::fprintf(stderr, "splinterix-gpu-counts: cannot read the interface of %s\n",
                         files[s].c_str());
            return 1;
        }
        // Catches modules given in the wrong order before any Vulkan call is made.
        if (iface[s].model != (s == 0 ? 0 : 4)) {
            std::fprintf(stderr, "splinterix-gpu-counts: %s has no %s entry point \"main\"\n",
                         files[s].c_str(), s == 0 ? "vertex" : "fragment");
            return 1;
        }
    }

    VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
    app.pApplicationName = "splinterix-gpu-counts";
    // Version 1.1 has the extended physical device queries in core, which the pipeline executable
    // extension depends on, so no instance extension has to be enabled.
    app.apiVersion = VK_API_VERSION_1_1;
    VkInstanceCreateInfo ici{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    ici.pApplicationInfo = &app;
    VkInstance instance;
    VkResult r = vkCreateInstance(&ici, nullptr, &instance);
    if (r != VK_SUCCESS) return fail("vkCreateInstance", r);

    uint32_t nDev = 0;
    // The usual Vulkan pair of calls: the first asks for the count, the second fills an array of
    // that size.
    vkEnumeratePhysicalDevices(instance, &nDev, nullptr);
    std::vector<VkPhysicalDevice> devs(nDev);
    vkEnumeratePhysicalDevices(instance, &nDev, devs.data());
    VkPhysicalDevice phys = VK_NULL_HANDLE;
    // Takes the first device that lists the extension and stops looking.
    for (VkPhysicalDevice d : devs) {
        uint32_t n = 0;
        vkEnumerateDeviceExtensionProperties(d, nullptr, &n, nullptr);
        std::vector<VkExtensionProperties> ext(n);
        vkEnumerateDeviceExtensionProperties(d, nullptr, &n, ext.data());
        for (const auto& e : ext)
            if (std::strcmp(e.extensionName, VK_KHR_PIPELINE_EXECUTABLE_PROPERTIES_EXTENSION_NAME) == 0)
                phys = d;
        if (phys != VK_NULL_HANDLE) break;
    }
    if (phys == VK_NULL_HANDLE) {
        std::fprintf(stderr,
                     "splinterix-gpu-counts: no Vulkan device offers %s (for RADV's null device set "
                     "RADV_FORCE_FAMILY, e.g. navi21)\n",
                     VK_KHR_PIPELINE_EXECUTABLE_PROPERTIES_EXTENSION_NAME);
        return 1;
    }
    VkPhysicalDeviceProperties props;
    vkGetPhysicalDeviceProperties(phys, &props);
    std::printf("device\tname\t%s\n", props.deviceName);

    uint32_t nq = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(phys, &nq, nullptr);
    float prio = 1.0f;
    VkDeviceQueueCreateInfo qci{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
    // No work is submitted to a queue, so family 0 serves whatever its capabilities are.
    qci.queueFamilyIndex = 0;
    qci.queueCount = 1;
    qci.pQueuePriorities = &prio;
    VkPhysicalDevicePipelineExecutablePropertiesFeaturesKHR pef{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PIPELINE_EXECUTABLE_PROPERTIES_FEATURES_KHR};
    // Listing the extension is not enough: the feature must also be switched on through the pNext
    // chain before pipelines may be queried for executable information.
    pef.pipelineExecutableInfo = VK_TRUE;
    const char* devExt[] = {VK_KHR_PIPELINE_EXECUTABLE_PROPERTIES_EXTENSION_NAME};
    VkDeviceCreateInfo dci{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
    dci.pNext = &pef;
    // The queue request is dropped for a device that reports no queue families, where index 0
    // would be invalid.
    dci.queueCreateInfoCount = nq > 0 ? 1 : 0;
    dci.pQueueCreateInfos = &qci;
    dci.enabledExtensionCount = 1;
    dci.ppEnabledExtensionNames = devExt;
    VkDevice dev;
    r = vkCreateDevice(phys, &dci, nullptr, &dev);
    if (r != VK_SUCCESS) return fail("vkCreateDevice", r);
    // Device extension functions are fetched by name at run time, and a null result means the
    // driver does not provide them.
    auto getProps = reinterpret_cast<PFN_vkGetPipelineExecutablePropertiesKHR>(
        vkGetDeviceProcAddr(dev, "vkGetPipelineExecutablePropertiesKHR"));
    auto getStats = reinterpret_cast<PFN_vkGetPipelineExecutableStatisticsKHR>(
        vkGetDeviceProcAddr(dev, "vkGetPipelineExecutableStatisticsKHR"));
    auto getIr = reinterpret_cast<PFN_vkGetPipelineExecutableInternalRepresentationsKHR>(
        vkGetDeviceProcAddr(dev, "vkGetPipelineExecutableInternalRepresentationsKHR"));
    if (!getProps || !getStats || !getIr) {
        std::fprintf(stderr, "splinterix-gpu-counts: the driver lacks the pipeline executable queries\n");
        return 1;
    }

    VkShaderModule mod[2];
    for (int s = 0; s < 2; ++s) {
        VkShaderModuleCreateInfo smci{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
        // codeSize is in bytes although pCode points to words.
        smci.codeSize = code[s].size() * 4;
        smci.pCode = code[s].data();
        r = vkCreateShaderModule(dev, &smci, nullptr, &mod[s]);
        if (r != VK_SUCCESS) return fail("vkCreateShaderModule", r);
    }

    // One descriptor set layout per set number the two stages use, each binding visible to both.
    std::map<uint32_t, std::vector<VkDescriptorSetLayoutBinding>> sets;
    // Starts from the vertex stage's descriptors and merges in those of the fragment stage. Both
    // stages may use the same set and binding as long as they agree on the kind.
    std::map<std::pair<uint32_t, uint32_t>, VkDescriptorType> all = iface[0].descriptors;
    for (const auto& [k, t] : iface[1].descriptors) {
        auto it = all.find(k);
        if (it != all.end() && it->second != t) {
            std::fprintf(stderr, "splinterix-gpu-counts: set %u binding %u has two kinds\n", k.first,
                         k.second);
            return 1;
        }
        all[k] = t;
    }
    uint32_t maxSet = 0;
    for (const auto& [k, t] : all) {
        VkDescriptorSetLayoutBinding b{};
        b.binding = k.second;
        b.descriptorType = t;
        b.descriptorCount = 1;
        b.stageFlags = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
        sets[k.first].push_back(b);
        // Holds one more than the highest set number, so it can serve directly as the count of
        // layouts.
        maxSet = std::max(maxSet, k.first + 1);
    }
    std::vector<VkDescriptorSetLayout> dsl(maxSet);
    for (uint32_t s = 0; s < maxSet; ++s) {
        VkDescriptorSetLayoutCreateInfo lci{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
        // Set layouts are matched to set numbers by position, so gaps need an empty layout. With
        // sets 0 and 2 in use maxSet is 3, and sets[1] is created here as an empty list with a
        // binding count of zero.
        lci.bindingCount = static_cast<uint32_t>(sets[s].size());
        lci.pBindings = sets[s].data();
        r = vkCreateDescriptorSetLayout(dev, &lci, nullptr, &dsl[s]);
        if (r != VK_SUCCESS) return fail("vkCreateDescriptorSetLayout", r);
    }
    VkPipelineLayoutCreateInfo plci{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    plci.setLayoutCount = maxSet;
    plci.pSetLayouts = dsl.data();
    VkPipelineLayout layout;
    r = vkCreatePipelineLayout(dev, &plci, nullptr, &layout);
    if (r != VK_SUCCESS) return fail("vkCreatePipelineLayout", r);

    // The render pass is there because the pipeline needs one to be compiled against, with the
    // format and sample count of its target. No framebuffer is created and nothing is drawn.
    VkAttachmentDescription att{};
    att.format = VK_FORMAT_R8G8B8A8_UNORM;
    att.samples = VK_SAMPLE_COUNT_1_BIT;
    att.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    att.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    att.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    att.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    // Loading the old content requires a defined initial layout, so this cannot be UNDEFINED while
    // loadOp is LOAD.
    att.initialLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    att.finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    VkAttachmentReference ref{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkSubpassDescription sub{};
    sub.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    sub.colorAttachmentCount = 1;
    sub.pColorAttachments = &ref;
    VkRenderPassCreateInfo rpci{VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
    rpci.attachmentCount = 1;
    rpci.pAttachments = &att;
    rpci.subpassCount = 1;
    rpci.pSubpasses = &sub;
    VkRenderPass pass;
    r = vkCreateRenderPass(dev, &rpci, nullptr, &pass);
    if (r != VK_SUCCESS) return fail("vkCreateRenderPass", r);

    // The vertex inputs as the plug-in feeds them: every attribute a float vector of one
    // per-instance buffer.
    std::vector<VkVertexInputAttributeDescription> attrs;
    uint32_t stride = 0;
    // Packs the attributes tightly in location order, with stride serving as the running offset.
    // Inputs of two and then four components get offsets 0 and 8, and the stride ends at 24.
    for (const auto& [loc, n] : iface[0].inputs) {
        static const VkFormat formats[] = {VK_FORMAT_R32_SFLOAT, VK_FORMAT_R32G32_SFLOAT,
                                           VK_FORMAT_R32G32B32_SFLOAT, VK_FORMAT_R32G32B32A32_SFLOAT};
        // The formats are indexed by component count less one, so three components pick
        // formats[2]. The same fallback to four is used for the size below; the two must agree or
        // the offsets would overlap.
        attrs.push_back({loc, 0, formats[(n >= 1 && n <= 4 ? n : 4) - 1], stride});
        stride += 4 * (n >= 1 && n <= 4 ? n : 4);
    }
    VkVertexInputBindingDescription vbind{0, stride, VK_VERTEX_INPUT_RATE_INSTANCE};
    VkPipelineVertexInputStateCreateInfo vis{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    // A vertex stage without inputs gets no binding at all, and vbind is then ignored.
    vis.vertexBindingDescriptionCount = attrs.empty() ? 0 : 1;
    vis.pVertexBindingDescriptions = &vbind;
    vis.vertexAttributeDescriptionCount = static_cast<uint32_t>(attrs.size());
    vis.pVertexAttributeDescriptions = attrs.data();
    VkPipelineInputAssemblyStateCreateInfo ias{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    ias.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
    // Viewport and scissor are fixed in the pipeline, so no dynamic state has to be declared.
    VkViewport vp{0, 0, 1920, 1080, 0, 1};
    VkRect2D sc{{0, 0}, {1920, 1080}};
    VkPipelineViewportStateCreateInfo vps{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    vps.viewportCount = 1;
    vps.pViewports = &vp;
    vps.scissorCount = 1;
    vps.pScissors = &sc;
    VkPipelineRasterizationStateCreateInfo rs{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    rs.polygonMode = VK_POLYGON_MODE_FILL;
    rs.cullMode = VK_CULL_MODE_NONE;
    rs.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo ms{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    ms.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    // Premultiplied "over", as the effect draws.
    VkPipelineColorBlendAttachmentState blend{};
    // The result is source + destination * (1 - source alpha). A premultiplied source of 0.5 with
    // alpha 0.5 over a destination of 1.0 gives 0.5 + 0.5 = 1.0.
    blend.blendEnable = VK_TRUE;
    blend.srcColorBlendFactor = VK_BLEND_FACTOR_ONE;
    blend.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    blend.colorBlendOp = VK_BLEND_OP_ADD;
    blend.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
    blend.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    blend.alphaBlendOp = VK_BLEND_OP_ADD;
    blend.colorWriteMask = 0xf;
    VkPipelineColorBlendStateCreateInfo cbs{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    cbs.attachmentCount = 1;
    cbs.pAttachments = &blend;
    VkPipelineShaderStageCreateInfo stages[2] = {{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO},
                                                 {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO}};
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[0].module = mod[0];
    // Must be the same name that reflect searches for, or its check of the execution model would
    // say nothing about the function compiled here.
    stages[0].pName = "main";
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = mod[1];
    stages[1].pName = "main";
    VkGraphicsPipelineCreateInfo gpci{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
    // Statistics and internal representations have to be requested when the pipeline is created;
    // they cannot be asked for afterwards.
    gpci.flags = VK_PIPELINE_CREATE_CAPTURE_STATISTICS_BIT_KHR |
                 VK_PIPELINE_CREATE_CAPTURE_INTERNAL_REPRESENTATIONS_BIT_KHR;
    gpci.stageCount = 2;
    gpci.pStages = stages;
    gpci.pVertexInputState = &vis;
    gpci.pInputAssemblyState = &ias;
    gpci.pViewportState = &vps;
    gpci.pRasterizationState = &rs;
    gpci.pMultisampleState = &ms;
    gpci.pColorBlendState = &cbs;
    gpci.layout = layout;
    gpci.renderPass = pass;
    VkPipeline pipe;
    // The clock brackets only the pipeline creation, so reading files and creating the device and
    // modules stay out of the printed time.
    const auto t0 = std::chrono::steady_clock::now();
    r = vkCreateGraphicsPipelines(dev, VK_NULL_HANDLE, 1, &gpci, nullptr, &pipe);
    const auto t1 = std::chrono::steady_clock::now();
    if (r != VK_SUCCESS) return fail("vkCreateGraphicsPipelines", r);
    // Both stages together; a driver with a warm shader cache answers far sooner.
    std::printf("pipeline\tcompile-ms\t%.1f\n", std::chrono::duration<double, std::milli>(t1 - t0).count());

    VkPipelineInfoKHR pinfo{VK_STRUCTURE_TYPE_PIPELINE_INFO_KHR};
    pinfo.pipeline = pipe;
    uint32_t nExe = 0;
    getProps(dev, &pinfo, &nExe, nullptr);
    // Every element needs its sType set before the driver fills it, which the fill value of the
    // constructor does. The statistics and representations below follow the same pattern.
    std::vector<VkPipelineExecutablePropertiesKHR> exes(
        nExe, {VK_STRUCTURE_TYPE_PIPELINE_EXECUTABLE_PROPERTIES_KHR});
    getProps(dev, &pinfo, &nExe, exes.data());
    int withStats = 0;
    // The driver decides how many executables there are and which stages they belong to, so the
    // lines are labelled from the reported flags and not from the index.
    for (uint32_t e = 0; e < nExe; ++e) {
        const std::string stage = stageName(exes[e].stages);
        std::printf("%s\tsubgroup-size\t%u\n", stage.c_str(), exes[e].subgroupSize);
        VkPipelineExecutableInfoKHR einfo{VK_STRUCTURE_TYPE_PIPELINE_EXECUTABLE_INFO_KHR};
        einfo.pipeline = pipe;
        einfo.executableIndex = e;
        uint32_t nStat = 0;
        getStats(dev, &einfo, &nStat, nullptr);
        std::vector<VkPipelineExecutableStatisticKHR> stats(
            nStat, {VK_STRUCTURE_TYPE_PIPELINE_EXECUTABLE_STATISTIC_KHR});
        getStats(dev, &einfo, &nStat, stats.data());
        if (nStat > 0) withStats++;
        for (const auto& s : stats)
            std::printf("%s\tstat:%s\t%s\n", stage.c_str(), s.name, statValue(s).c_str());

        uint32_t nIr = 0;
        getIr(dev, &einfo, &nIr, nullptr);
        std::vector<VkPipelineExecutableInternalRepresentationKHR> irs(
            nIr, {VK_STRUCTURE_TYPE_PIPELINE_EXECUTABLE_INTERNAL_REPRESENTATION_KHR});
        // Representations take three calls: one for their number, this one with pData null to
        // learn each size, and a last one to copy the data.
        getIr(dev, &einfo, &nIr, irs.data());
        std::vector<std::string> texts(nIr);
        for (uint32_t k = 0; k < nIr; ++k) {
            texts[k].resize(irs[k].dataSize);
            // The pointers refer to the strings' own storage, so texts must not be resized or
            // moved before the final call.
            irs[k].pData = texts[k].data();
        }
        getIr(dev, &einfo, &nIr, irs.data());
        for (uint32_t k = 0; k < nIr; ++k) {
            // A text representation ends with a nul that dataSize includes; building the string
            // from c_str leaves it out.
            std::string text(texts[k].c_str());
            if (!dump.empty()) {
                // The folder must exist already, as opening a file does not create it. A failed
                // write is reported, but the run goes on and the exit code does not change.
                std::ofstream out(dump + "/" + stage + "." + safeName(irs[k].name) + ".txt",
                                  std::ios::binary);
                out << text;
                if (!out) std::fprintf(stderr, "splinterix-gpu-counts: cannot write into %s\n", dump.c_str());
            }
            // Other representations are for the dump alone; only the text one named "Assembly" is
            // the machine code that parseAssembly can count.
            if (!irs[k].isText || std::strcmp(irs[k].name, "Assembly") != 0) continue;
            const std::vector<Block> blocks = parseAssembly(text);
            int v = 0, t = 0, smp = 0, scl = 0;
            for (const Block& b : blocks) {
                v += b.vector;
                t += b.trans;
                smp += b.samples;
                scl += b.scalar;
                // The value column holds label, vector, transcendental, texture reads, scalar and
                // the last branch, separated by spaces, for example "BB2 14 1 2 6 s_cbranch_scc0
                // BB4". The branch is empty when the block has none.
                std::printf("%s\tblock\t%s %d %d %d %d %s\n", stage.c_str(), b.label.c_str(), b.vector,
                            b.trans, b.samples, b.scalar, b.branch.c_str());
            }
            std::printf("%s\tvector\t%d\n%s\ttranscendental\t%d\n%s\ttexture-reads\t%d\n%s\tscalar\t%d\n",
                        stage.c_str(), v, stage.c_str(), t, stage.c_str(), smp, stage.c_str(), scl);
        }
    }
    // Checked after all executables, so lines may already have been printed when the tool exits
    // with 1. One executable with statistics is enough to succeed.
    if (withStats == 0) {
        std::fprintf(stderr, "splinterix-gpu-counts: the driver reported no statistics\n");
        return 1;
    }
    // Objects made from the device go before the device, and the device before the instance, as
    // Vulkan requires.
    vkDestroyPipeline(dev, pipe, nullptr);
    vkDestroyRenderPass(dev, pass, nullptr);
    vkDestroyPipelineLayout(dev, layout, nullptr);
    for (VkDescriptorSetLayout l : dsl) vkDestroyDescriptorSetLayout(dev, l, nullptr);
    for (VkShaderModule m : mod) vkDestroyShaderModule(dev, m, nullptr);
    vkDestroyDevice(dev, nullptr);
    vkDestroyInstance(instance, nullptr);
    return 0;
}
