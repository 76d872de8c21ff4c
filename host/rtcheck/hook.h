/* The interposing watch of velmora-rtcheck (hook.c), as C, for the C++ side of the tool. */
#ifndef VELMORA_RTCHECK_HOOK_H
#define VELMORA_RTCHECK_HOOK_H

#ifdef __cplusplus
extern "C" {
#endif

#define RTCHECK_MAX_RECORDS 64
#define RTCHECK_MAX_FRAMES 40

/* One watched call made inside a real-time scope, with the first stack it came from; repeats
 * from the same stack during the same activity only raise the count. */
struct rtcheck_record {
    const char* call;         /* the function, e.g. "malloc" */
    const char* activity;     /* what the tool was asking of the plug-in (a static text) */
    long activity_block;      /* the block it was in at the first call (1 = the first), or -1 */
    long activity_index;      /* the parameter it was about, or -1 */
    unsigned long count;
    int depth;
    void* frames[RTCHECK_MAX_FRAMES];  /* return addresses, innermost first */
};

/* Before the first scope: the watch's own first-use costs. */
void rtcheck_hook_prepare(void);
/* The calling thread's scope. */
void rtcheck_hook_enter(void);
void rtcheck_hook_leave(void);
/* What the calling thread is about to do, kept with any call recorded meanwhile. */
void rtcheck_hook_activity(const char* what, long block, long index);

/* Read once the recording thread is done. */
int rtcheck_hook_record_count(void);
const struct rtcheck_record* rtcheck_hook_record(int i);
unsigned long rtcheck_hook_not_kept(void);
void rtcheck_hook_forget(void);

#ifdef __cplusplus
}
#endif

#endif
