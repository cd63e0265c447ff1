package demo;
import java.util.List;
/**
 * A documentation comment.
 */
public final class Greeter implements Runnable {
  private static final int LIMIT = 0x10;
  @Override public synchronized void run() {
    String text = "tab\there"; char c = '\n';
    for (int i = 0; i < LIMIT; i++) { // count
      if (i instanceof Object) break;
    }
  }
}
