export function Spinner({ size = 23, color = '#eee' }: { size?: number; color?: string }) {
  return (
    <span className="loader" style={{ width: size, height: size }}>
      <span className="loader_circle" style={{ borderColor: color }} />
    </span>
  );
}
