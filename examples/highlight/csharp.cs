using System;
#region Greeting
namespace Demo {
  /* A block comment */
  public sealed class Greeter {
    private readonly string name = "World";
    public override string ToString() => $"Hello {name}";
    static void Main(string[] args) {
      foreach (var a in args) Console.WriteLine(a); // each
      int mask = 0xFF; char c = 'x';
      if (args.Length == 0) throw new ArgumentException("none");
    }
  }
}
#endregion
