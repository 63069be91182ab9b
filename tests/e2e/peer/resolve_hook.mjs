// The peer's modules import each other without the .js extension, which Node's ESM resolver
// refuses; a relative target that is not found is tried again with it.
export async function resolve(target, context, nextResolve) {
  try {
    return await nextResolve(target, context);
  } catch (error) {
    const relative = target.startsWith('./') || target.startsWith('../');
    if (error?.code !== 'ERR_MODULE_NOT_FOUND' || !relative || target.endsWith('.js')) throw error;
    return nextResolve(target + '.js', context);
  }
}
